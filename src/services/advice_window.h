#pragma once

#include <QLabel>
#include <QLineEdit>

#include "shell/form_template.h"

// Recommending a friend by mobile number or by e-mail address (`TagString` "byMobile" or
// "byEmail"). The window stays open after each recommendation.
namespace talvoro {

class TF_advice : public TForm_template {
    Q_OBJECT

  public:
    explicit TF_advice(QWidget* parent = nullptr);

    void refreshLanguage();
    void RzBmpButton32Click();
    void RzBmpButton2Click();

    QString TagString;
    QLabel* RzLabel3;
    QLineEdit* mobile;
    QLabel* RzLabel2;
    SkinButton* RzBmpButton32;
    SkinButton* RzBmpButton2;

  private:
    bool ByMobile() const { return TagString == "byMobile"; }
};

}  // namespace talvoro
