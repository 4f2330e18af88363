/*
 * A modal dialog that lists the platform's point offers and redeems the single checked one. A
 * non-spontaneous show loads the offers into m_itemprofiles and the check list in the same order,
 * so a checked row indexes the offer it names. Redeeming ends the dialog with kModalOk, and
 * cancelling ends it with kModalCancel.
 */
#include "services/points_exchange.h"

#include <QShowEvent>

#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "services/marketing.h"
#include "services/service_lists.h"
#include "shell/controls.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"

namespace talvoro {
namespace {

// The caption entry is bound twice: to the window, and with TextRole::Name to the check list.
constexpr TextBinding kTexts[] = {
    {{"duihuan", "caption"}, "Duihuan"},
    {{"duihuan", "caption"}, "RzCheckListScore", TextRole::Name},
    {{"duihuan", "btn1"}, "RzBmpButton32"},
    {{"duihuan", "btn2"}, "RzBmpButton2"},
};

}  // namespace

Tf_duihuan::Tf_duihuan(QWidget* parent) : TForm_template(parent) {
    setObjectName("Duihuan");
    setWindowTitle("积分兑换");
    SetDesignClientSize(391, 260);
    RzCheckListScore = Make<QListWidget>(ClientArea(), "RzCheckListScore", {20, 58, 351, 128});
    // This makes the list a single choice. Redeeming still takes the last checked row.
    KeepOneChecked(RzCheckListScore);
    RzBmpButton32 = AddCaptionButton("RzBmpButton32", "申请兑换", 100, 194);
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "取消", 216, 194);
    connect(RzBmpButton32, &QAbstractButton::clicked, this, &Tf_duihuan::RzBmpButton32Click);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &Tf_duihuan::RzBmpButton2Click);
}

void Tf_duihuan::refreshLanguage() {
    ApplyTexts(this, kTexts);
}

void Tf_duihuan::showEvent(QShowEvent* event) {
    TForm_template::showEvent(event);
    // Shows sent by the window system, such as restoring a minimized window, are spontaneous and
    // do not reload the offers.
    if (!event->spontaneous()) FormShow();
}

void Tf_duihuan::FormShow() {
    std::string offers;
    const std::string message = CmdQueryPoints(ClientState.account, ClientState.password, offers);
    if (!IsSuccess(message)) return;
    ParseProfiles(DecodePlatformText(offers).toStdString(), m_itemprofiles);
    QStringList entries;
    for (int i = 0; i < m_itemprofiles.itemcount; ++i)
        entries << QString::fromStdString(m_itemprofiles.itemcontent[i].itemvalue);
    FillCheckList(RzCheckListScore, entries);
}

// The window closes once the platform has answered, whatever the answer.
void Tf_duihuan::RzBmpButton32Click() {
    const int row = LastCheckedRow(RzCheckListScore);
    // A negative row means nothing is checked. The upper bound rejects list rows that have no
    // parsed offer behind them.
    if (row < 0 || row >= m_itemprofiles.itemcount) return ShowMessage(LangText("duihuan", "msg4"));
    const TITEMPROFILE& offer = m_itemprofiles.itemcontent[row];
    if (!AskOkCancel(LangText("duihuan", "msg1") + "[" +
                     QString::fromStdString(offer.itemvalue).trimmed() + "]"))
        return;
    const std::string message =
        CmdRedeemPoints(ClientState.account, ClientState.password, offer.itemid);
    ShowMessage(IsSuccess(message) ? LangText("duihuan", "msg2") : QString::fromStdString(message));
    done(kModalOk);
}

void Tf_duihuan::RzBmpButton2Click() {
    done(kModalCancel);
}

}  // namespace talvoro
