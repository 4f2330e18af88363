#pragma once

#include "shell/form_template.h"

// The skinned message window, for texts too long for the standard message box. Created
// once and reused; MessageShow shows it modally.
namespace talvoro {

class TF_message : public TForm_template {
    Q_OBJECT

  public:
    explicit TF_message(QWidget* parent = nullptr);

    // Shows `text` under the title `title` and returns when the window is closed.
    void MessageShow(const QString& title, const QString& text);

    QLabel* RzLabel2;
    SkinButton* RzBitBtnOK;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FitToText();
};

}  // namespace talvoro
