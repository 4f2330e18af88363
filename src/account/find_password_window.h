#pragma once

#include <QLabel>
#include <QLineEdit>

#include "shell/form_template.h"

namespace talvoro {

// Password recovery: the platform sends the account and password to the mobile number
// the account was registered with.
class TForm_FindPassWord : public TForm_template {
    Q_OBJECT

  public:
    explicit TForm_FindPassWord(QWidget* parent = nullptr);

    void refreshLanguage();
    void RzButton1Click();
    void RzButton2Click() { reject(); }

    QLineEdit* RzEdit1 = nullptr;
    QLabel* RzLabel6 = nullptr;
    QLabel* RzLabel3 = nullptr;
    SkinButton* RzBmpButton25 = nullptr;
    SkinButton* RzBmpButton2 = nullptr;

  private:
    void FormCreate();
};

}  // namespace talvoro
