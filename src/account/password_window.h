#pragma once

#include <QLineEdit>

#include "shell/form_template.h"

namespace talvoro {

// The change-password window. A change the platform confirmed moves the whole client onto
// the new password: ClientState, the saved password (when saving is on) and, through the
// main window, the SIP registration.
class TF_modifyPW : public TForm_template {
    Q_OBJECT

  public:
    explicit TF_modifyPW(QWidget* parent = nullptr);

    void refreshLanguage();
    void RzBitBtn1Click();
    void RzBitBtn2Click() { reject(); }

    QLineEdit* RzEdit1 = nullptr;
    QLineEdit* RzEdit2 = nullptr;
    QLineEdit* RzEdit3 = nullptr;
    SkinButton* RzBmpButton25 = nullptr;
    SkinButton* RzBmpButton2 = nullptr;

  signals:
    // The platform accepted the new password; the SIP account is to register again with it.
    void passwordChanged();

  private:
    QLineEdit* AddField(const char* name, const char* labelName, const QString& label, int y);
};

}  // namespace talvoro
