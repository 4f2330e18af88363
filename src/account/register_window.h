#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "shell/form_template.h"

namespace talvoro {

// The registration window: opens a new account for a mobile number. The platform sends the
// account and password to that mobile; the window hands the new account to the login
// window's name box.
class TForm_Register : public TForm_template {
    Q_OBJECT

  public:
    explicit TForm_Register(QWidget* parent = nullptr);

    void refreshLanguage();
    void RzButton1Click();
    void RzURLLabelAgreementClick();

    QWidget* Panel2 = nullptr;
    QLabel* RzLabel2 = nullptr;
    QLineEdit* FlatEditMobile = nullptr;
    QLineEdit* FlatEditConfirm = nullptr;
    QComboBox* RzComboBoxCountries = nullptr;
    QLineEdit* FlatEditEmail = nullptr;
    QLineEdit* FlatEditRecommend = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    QCheckBox* RzCheckBoxAgreement = nullptr;
    QLabel* RzURLLabelAgreement = nullptr;
    SkinButton* RzBmpButton25 = nullptr;

  signals:
    // The account just opened.
    void registered(const QString& account);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* AddField(const char* name, const QString& label, int y);
    // Shows `text` and puts the focus on `field`; always false, for the checks to return.
    bool Refuse(const QString& text, QWidget* field = nullptr);
    bool Acceptable();
};

}  // namespace talvoro
