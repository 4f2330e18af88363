#pragma once

#include <QLabel>
#include <QPlainTextEdit>

#include "shell/form_template.h"

// The message to customer service: a text the platform passes on. The window stays open
// after sending, so a second message can follow.
namespace talvoro {

class TF_SendEmail : public TForm_template {
    Q_OBJECT

  public:
    explicit TF_SendEmail(QWidget* parent = nullptr);

    void refreshLanguage();
    void RzBmpButton32Click();
    void RzBmpButton2Click();

    QLabel* RzLabel3;
    QLabel* RzLabel2;
    QPlainTextEdit* RzMemoContent;
    SkinButton* RzBmpButton32;
    SkinButton* RzBmpButton2;

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace talvoro
