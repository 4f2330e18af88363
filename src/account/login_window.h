#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include "shell/window_drag.h"

class QMovie;

namespace talvoro {

class TF_Acc;

// The login window: login name with its remembered names, password, the save-password and
// automatic sign-in options, the language choice, and the sign-in itself. It closes with
// the result 1 once signed in; its close button ends the program.
class TLogin_Form : public QDialog {
    Q_OBJECT

  public:
    explicit TLogin_Form(QWidget* parent = nullptr);

    void refreshlan();
    void RzButton1Click();

    QComboBox* username = nullptr;
    QLineEdit* password = nullptr;
    QCheckBox* RzCheckBox1 = nullptr;
    QCheckBox* RzCheckBox2 = nullptr;
    QComboBox* FlatComboBox2 = nullptr;
    QPushButton* RzButton1 = nullptr;
    QLabel* RzLabel3 = nullptr;
    QLabel* RzLabel4 = nullptr;
    QLabel* RzLabel8 = nullptr;
    QLabel* RzURLLabel1 = nullptr;
    QLabel* RzLabel7 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QToolButton* RzBmpButton10 = nullptr;
    QRadioButton* RzRadioButton1 = nullptr;
    QRadioButton* RzRadioButton2 = nullptr;
    QComboBox* FlatComboBox3 = nullptr;
    QLabel* RzLabel6 = nullptr;

  signals:
    // Asks the main window to register the signed-in account with the SIP engine.
    void sipRegisterRequested();
    // The mobile number just bound, for the callback page's own-number box.
    void mobileBound(const QString& mobile);

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void FormCreate();
    void FormShow();
    // Fills in the password the keyring keeps for loginName, unless the user has changed the
    // name or typed a password meanwhile; signs in when start-up waited for it to.
    void TakeKeptPassword(const std::string& loginName, const std::string& kept);
    void FlatComboBox2Change();
    void usernameChange();
    void usernameKeyDown(int row);
    void RzCheckBox1Click();
    void RzCheckBox2Click();
    void RzLabel3Click();
    void RzLabel4Click();
    void RzLabel8Click();
    void RzBmpButton10Click();
    void ShowLoginMessage(const QString& text);
    void OpenBindingWindow();
    QLabel* AddLink(const char* name, const QString& text, QRect geometry);
    QLabel* AddFieldLabel(QWidget* field, const QString& text, QRect geometry);

    QMovie* banner_ = nullptr;
    QLabel* usernameLabel_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLabel* languageLabel_ = nullptr;
    WindowDrag drag_;
    std::string filePassword_;
    bool keyringAsked_ = false;
    bool signInOnKeyring_ = false;
};

// Names the program in window titles and gives it its icon, in the current language.
void ApplyProgramIdentity();

}  // namespace talvoro
