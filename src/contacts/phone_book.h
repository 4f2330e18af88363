#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "contacts/database_statements.h"
#include "shell/form_template.h"

// The phone book window `TPhone_book`: adds, edits or shows one contact. Save checks the
// required name, group and mobile number; a new contact whose mobile number is already in
// the phone book is refused. OK closes the window once the contact is written.
namespace talvoro {

class TPhone_book : public TForm_template {
    Q_OBJECT

  public:
    TPhone_book(AccountDatabase& database, QWidget* parent = nullptr);

    void refreshLanguage();
    // Fills every field from a stored contact; `id` goes into RzEdit1 only when viewing.
    void FillFrom(qint64 id, const ContactRecord& contact);
    // Viewing: nothing can be changed and there is no save button.
    void MakeReadOnly();

    void RzBitBtn1Click();
    void RzBitBtn2Click();

    // "Add" for adding, "Edit" for editing, empty for viewing.
    QString ModeS;
    // The 编号 of the contact being edited.
    QString editbh;

    QGroupBox* aa;
    QLineEdit* RzEdit1;
    QLineEdit* RzEdit2;
    QWidget* RzRadioGroup1;
    QRadioButton* RzRadioButtonMale;
    QRadioButton* RzRadioButtonFemale;
    QDateEdit* RzDateTimePicker1;
    QComboBox* RzComboBox2;
    QLineEdit* RzEdit8;
    QLineEdit* RzEdit16;
    QLineEdit* RzEdit9;
    QLineEdit* RzEdit3;
    QLineEdit* RzEdit4;
    QLineEdit* RzEdit5;
    QLineEdit* RzEdit6;
    QLineEdit* RzEdit7;
    QLineEdit* RzEdit11;
    QLineEdit* RzEdit12;
    QLineEdit* RzEdit13;
    QLineEdit* RzEdit10;
    QComboBox* RzComboBox1;
    QPlainTextEdit* RzMemo1;
    SkinButton* RzBmpButton25;
    SkinButton* RzBmpButton2;

  private:
    template <typename T>
    T* AddField(const char* name, const char* label, int column, int row, bool required = false);
    void SelectSex(const QString& text);
    ContactRecord CollectedContact() const;
    bool SaveCollected(const ContactRecord& contact);

    AccountDatabase& database_;
    QButtonGroup* sexes_;
};

// The 55 nationalities of the nationality list, in its order.
QStringList NationalityList();

}  // namespace talvoro
