#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QUrl>
#include <QWidget>

namespace talvoro {

// The recharge panel `FlatPanelRecharge`: a prepaid card of the service, a prepaid card of
// a mobile operator, online payment finished in the browser, and bank-card payment. Each
// way ends in one platform request for the signed-in account.
class RechargePanel : public QWidget {
    Q_OBJECT

  public:
    enum Page { kCardPage = 0, kBankPage = 1, kNotesPage = 2 };

    explicit RechargePanel(QWidget* parent = nullptr);

    void refreshLanguage();
    // Offers the operator card and the bank tab only in Simplified Chinese; elsewhere the
    // online payment moves up into the operator card's rows.
    void ApplyLanguageLayout();

    // Another account signs in: no card, name or amount typed for the last one stays.
    void ForgetAccount();

    void RzButton1Click();
    void RzBmpButton43Click();
    void RzRadioButton1Click();
    void FlatComboBox4Change();

    QTabWidget* RzPageControlRecharge = nullptr;
    QWidget* TabSheet11 = nullptr;
    QWidget* TabSheet12 = nullptr;
    QWidget* TabSheet13 = nullptr;

    QRadioButton* RzRadioButton1 = nullptr;
    QLineEdit* FlatEdit1 = nullptr;
    QLineEdit* FlatEdit2 = nullptr;
    QRadioButton* RzRadioButton2 = nullptr;
    QComboBox* FlatComboBox4 = nullptr;
    QLineEdit* FlatEdit6 = nullptr;
    QLabel* RzLabel4 = nullptr;
    QLineEdit* FlatEdit4 = nullptr;
    QLineEdit* FlatEdit5 = nullptr;
    QRadioButton* RzRadioButton5 = nullptr;
    QComboBox* FlatComboBox1 = nullptr;
    QLineEdit* FlatEdit16 = nullptr;
    QLabel* RzLabel1 = nullptr;
    QPushButton* RzURLLabel1 = nullptr;
    QPushButton* RzBmpButton37 = nullptr;

    QRadioButton* RzRadioButton3 = nullptr;
    QRadioButton* RzRadioButton4 = nullptr;
    QLineEdit* FlatEdit7 = nullptr;
    QLineEdit* FlatEdit11 = nullptr;
    QLineEdit* FlatEdit17 = nullptr;
    QLineEdit* FlatEdit12 = nullptr;
    QLineEdit* FlatEdit13 = nullptr;
    QLineEdit* FlatEdit14 = nullptr;
    QLineEdit* FlatEdit15 = nullptr;
    QLabel* RzLabelexpire = nullptr;
    QLabel* RzLabelcvv = nullptr;
    QPushButton* RzURLLabel2 = nullptr;
    QPushButton* RzBmpButton43 = nullptr;

    QPlainTextEdit* RzMemo2 = nullptr;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CreateCardPage();
    void CreateBankPage();
    QLineEdit* AddField(QWidget* page, const char* name, const QString& label, QRect geometry);
    QPushButton* AddLink(QWidget* page, const char* name, QRect geometry);
    QLabel* LabelOf(QWidget* field) const;
    // Moves the online-payment row (choice, channel, amount and their labels) to row `y`.
    void PlaceOnlineRows(int y);
    void RechargeServiceCard();
    void OrderOperatorCard();
    void PayOnline();
};

// The payment channel of an operator card type and of an online-payment entry, by the
// position in its list.
std::string OperatorCardChannel(int cardType);
std::string OnlinePaymentChannel(int entry);

// The payment page `page` of an online order with the order number in its query, or empty
// when the page is no http or https address.
QUrl PaymentPageAddress(const std::string& page, const std::string& orderId);

}  // namespace talvoro
