#pragma once

#include <QComboBox>
#include <QListWidget>

#include "contacts/database_statements.h"
#include "shell/form_template.h"

// The batch delete window `TF_delete`: the names of a chosen group on the left, the names
// to delete on the right; confirming deletes every contact of each chosen name, in every
// group, and closes the window with OK.
namespace talvoro {

class TF_delete : public TForm_template {
    Q_OBJECT

  public:
    TF_delete(AccountDatabase& database, QWidget* parent = nullptr);

    // Texts of the current language; selects the first group, which lists its names.
    void refreshLanguage();

    void FlatComboBox1Change();
    void RzBmpButton21Click();
    void RzBmpButton4Click();
    void RzListBox1DblClick();
    void RzListBox2DblClick();
    void RzBmpButton2Click();
    void RzBmpButton3Click();

    QComboBox* FlatComboBox1;
    QListWidget* RzListBox1;
    QListWidget* RzListBox2;
    SkinButton* RzBmpButton21;
    SkinButton* RzBmpButton4;
    SkinButton* RzBmpButton2;
    SkinButton* RzBmpButton3;

  private:
    AccountDatabase& database_;
};

}  // namespace talvoro
