/*
 * Builds the frameless login dialog and runs sign-in. Construction creates and wires the widgets.
 * FormCreate then loads the stored language, login name, password and check-box flags, and
 * refreshlan applies the texts and the banner. Each non-spontaneous show runs FormShow, which
 * loads the name history, asks the keyring for a saved password and may start an automatic
 * sign-in, either through a zero-delay timer or from the keyring's answer. RzButton1Click writes
 * the settings, calls SignIn and closes with 1 on success; a reply starting with 223 opens the
 * binding window instead of an error message.
 */
#include "account/login_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMovie>
#include <QPainter>
#include <QUrl>
#include <utility>

#include "account/binding_window.h"
#include "account/find_password_window.h"
#include "account/register_window.h"
#include "account/sign_in.h"
#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/language_names.h"
#include "protocol/result_text.h"
#include "shell/animated_picture.h"
#include "shell/browser.h"
#include "shell/design_scale.h"
#include "shell/f_message.h"
#include "shell/icons.h"
#include "shell/key_filter.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"
#include "shell/remembered_list.h"
#include "shell/saved_password.h"
#include "shell/settings.h"
#include "shell/version.h"

namespace talvoro {
namespace {

constexpr QColor kLinkColour(0, 102, 204);  // the system's hot-light blue
// A link takes this colour while the pointer enters it; any mouse movement over the window
// background returns it to kLinkColour.
constexpr QColor kLinkHoverColour(255, 0, 0);

// Object names must match those set in the constructor; the close button shows only an icon, so
// its text goes in the Hint role.
constexpr TextBinding kLoginTexts[] = {
    {{"Login", "register"}, "RzLabel3"},
    {{"Login", "findpassword"}, "RzLabel4"},
    {{"Login", "savepassword"}, "RzCheckBox1"},
    {{"Login", "autologin"}, "RzCheckBox2"},
    {{"Login", "home"}, "RzURLLabel1"},
    {{"Login", "service"}, "RzLabel8"},
    {{"Login", "okbutton"}, "RzButton1"},
    {{"Login", "radiobutton1"}, "RzRadioButton1"},
    {{"Login", "radiobutton2"}, "RzRadioButton2"},
    {{"Login", "xzh"}, "RzLabel6"},
    {{"Login", "username"}, "username", TextRole::FieldLabel},
    {{"Login", "password"}, "password", TextRole::FieldLabel},
    {{"Login", "caption"}, "Login_Form"},
    {{"access", "Close"}, "RzBmpButton10", TextRole::Hint},
};

// A QLabel draws its text with the palette's WindowText role, so changing that role recolours the
// link.
void SetLinkColour(QLabel* link, const QColor& colour) {
    QPalette pal = link->palette();
    pal.setColor(QPalette::WindowText, colour);
    link->setPalette(pal);
}

std::string Trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

}  // namespace

TLogin_Form::TLogin_Form(QWidget* parent) : QDialog(parent) {
    setObjectName("Login_Form");
    // Without a frame, the dialog paints its own background and border, has its own close button,
    // and is moved by dragging through the mouse handlers.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(Scaled(QSize(254, 522)));
    // Mouse tracking makes mouseMoveEvent run with no button held, so links go back to their
    // normal colour as soon as the pointer moves over the background.
    setMouseTracking(true);

    RzLabel7 = new QLabel("Talvoro", this);
    RzLabel7->setObjectName("RzLabel7");
    RzLabel7->setGeometry(Scaled(QRect(12, 6, 200, 20)));
    RzLabel7->setStyleSheet("color: white; font-weight: bold;");
    RzBmpButton10 = new QToolButton(this);
    RzBmpButton10->setObjectName("RzBmpButton10");
    RzBmpButton10->setIcon(Icon("close"));
    RzBmpButton10->setIconSize(Scaled(QSize(16, 16)));
    RzBmpButton10->setAutoRaise(true);
    RzBmpButton10->setGeometry(Scaled(QRect(226, 4, 22, 22)));
    // Like the window buttons of the dialogs, out of the Tab order: Escape closes the window,
    // and the focus starts in the name box.
    RzBmpButton10->setFocusPolicy(Qt::NoFocus);
    connect(RzBmpButton10, &QToolButton::clicked, this, &TLogin_Form::RzBmpButton10Click);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(Scaled(QRect(0, 30, 254, 80)));
    // Both pictures pass mouse events through to the dialog, so pressing on them also starts a
    // window drag.
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(AccountPicture().pixmap(Scaled(QSize(56, 56))));
    Image2 = new QLabel(this);
    Image2->setObjectName("Image2");
    Image2->setGeometry(Scaled(QRect(0, 110, 254, 70)));
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setAttribute(Qt::WA_TransparentForMouseEvents);

    username = new QComboBox(this);
    username->setObjectName("username");
    username->setEditable(true);
    // Enter does not add the typed name to the list; AddToHistory updates the list when signing
    // in.
    username->setInsertPolicy(QComboBox::NoInsert);
    username->setGeometry(Scaled(QRect(30, 218, 194, 26)));
    usernameLabel_ = AddFieldLabel(username, "手机号/账号：", {30, 196, 194, 20});
    password = new QLineEdit(this);
    password->setObjectName("password");
    password->setGeometry(Scaled(QRect(30, 272, 194, 26)));
    passwordLabel_ = AddFieldLabel(password, "密   码：", {30, 250, 194, 20});

    RzCheckBox1 = new QCheckBox("保存密码", this);
    RzCheckBox1->setObjectName("RzCheckBox1");
    RzCheckBox1->setGeometry(Scaled(QRect(30, 306, 194, 22)));
    RzCheckBox2 = new QCheckBox("自动登录", this);
    RzCheckBox2->setObjectName("RzCheckBox2");
    RzCheckBox2->setGeometry(Scaled(QRect(30, 328, 194, 22)));

    FlatComboBox2 = new QComboBox(this);
    FlatComboBox2->setObjectName("FlatComboBox2");
    // The items are the kLanguages names in order; FormCreate selects one by LanguageIndex, and
    // FlatComboBox2Change reads the item text back as the language name.
    for (auto language : kLanguages)
        FlatComboBox2->addItem(QString::fromUtf8(language.data(), language.size()));
    FlatComboBox2->setGeometry(Scaled(QRect(124, 358, 100, 24)));
    languageLabel_ = AddFieldLabel(FlatComboBox2, "语言/Language", {30, 360, 92, 20});

    RzButton1 = new QPushButton(this);
    RzButton1->setObjectName("RzButton1");
    RzButton1->setGeometry(Scaled(QRect(30, 394, 194, 32)));
    // As the default button it is pressed by Enter in the name or password box.
    RzButton1->setDefault(true);

    RzLabel3 = AddLink("RzLabel3", "新用户免费注册体验", {30, 440, 194, 18});
    RzLabel4 = AddLink("RzLabel4", "找回密码", {30, 462, 104, 18});
    RzLabel8 = AddLink("RzLabel8", "联系客服", {138, 462, 86, 18});
    RzURLLabel1 = AddLink("RzURLLabel1", "访问Talvoro官网", {30, 490, 194, 18});

    // Present on the window but never used by the sign-in.
    RzRadioButton1 = new QRadioButton("普通用户", this);
    RzRadioButton1->setObjectName("RzRadioButton1");
    RzRadioButton1->setChecked(true);
    RzRadioButton2 = new QRadioButton("企业用户", this);
    RzRadioButton2->setObjectName("RzRadioButton2");
    FlatComboBox3 = new QComboBox(this);
    FlatComboBox3->setObjectName("FlatComboBox3");
    RzLabel6 = new QLabel("小账号：", this);
    RzLabel6->setObjectName("RzLabel6");
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{RzRadioButton1, RzRadioButton2, FlatComboBox3, RzLabel6})
        hidden->hide();

    // Changing the name by typing or picking an entry clears the password, so a password typed for
    // one name is not sent with another; textEdited does not fire for setEditText calls.
    connect(username->lineEdit(), &QLineEdit::textEdited, this, &TLogin_Form::usernameChange);
    connect(username, &QComboBox::activated, this, &TLogin_Form::usernameChange);
    // Filtering the drop-down list's view lets eventFilter catch Delete on a highlighted name.
    username->view()->installEventFilter(this);
    // The shared client state follows every change of the password box, including the setText
    // calls from FormCreate and the keyring answer.
    connect(password, &QLineEdit::textChanged, this,
            [](const QString& text) { ClientState.password = text.toStdString(); });
    connect(RzButton1, &QPushButton::clicked, this, &TLogin_Form::RzButton1Click);
    connect(RzCheckBox1, &QCheckBox::clicked, this, &TLogin_Form::RzCheckBox1Click);
    connect(RzCheckBox2, &QCheckBox::clicked, this, &TLogin_Form::RzCheckBox2Click);
    // activated fires only on a user's choice, not on the setCurrentIndex in FormCreate, so
    // restoring the language does not rewrite the setting.
    connect(FlatComboBox2, &QComboBox::activated, this, &TLogin_Form::FlatComboBox2Change);
    connect(RzLabel3, &QLabel::linkActivated, this, &TLogin_Form::RzLabel3Click);
    connect(RzLabel4, &QLabel::linkActivated, this, &TLogin_Form::RzLabel4Click);
    connect(RzLabel8, &QLabel::linkActivated, this, &TLogin_Form::RzLabel8Click);
    connect(RzURLLabel1, &QLabel::linkActivated, this,
            [] { OpenInBrowser(QUrl(QString::fromStdString(OperatorWebSite()))); });

    // FormCreate must come first: it opens the stored language file whose texts refreshlan
    // applies.
    FormCreate();
    refreshlan();
}

// Links are plain labels. eventFilter treats a mouse release as a click, and ActivateByKeys
// handles keys; both emit linkActivated with the label's object name, which the connected slots
// ignore.
QLabel* TLogin_Form::AddLink(const char* name, const QString& text, QRect geometry) {
    auto* link = new QLabel(text, this);
    link->setObjectName(name);
    link->setGeometry(Scaled(geometry));
    link->setCursor(Qt::PointingHandCursor);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    link->installEventFilter(this);
    ActivateByKeys(link, [link] { emit link->linkActivated(link->objectName()); });
    SetLinkColour(link, kLinkColour);
    return link;
}

QLabel* TLogin_Form::AddFieldLabel(QWidget* field, const QString& text, QRect geometry) {
    auto* label = new QLabel(text, this);
    label->setGeometry(Scaled(geometry));
    label->setBuddy(field);
    return label;
}

// Runs once, from the constructor. The file-kept password is kept in filePassword_ so
// TakeKeptPassword can tell an untouched box from one the user typed in. The box shows it only
// when SavePassWord is set.
void TLogin_Form::FormCreate() {
    password->setEchoMode(QLineEdit::Password);
    ClientState.language = StoredLanguage();
    OpenLanguageFile(ClientState.language);
    ClientState.loginName = ReadSetting("sipUserName");
    ClientState.password = FileSavedPassword();
    filePassword_ = ClientState.password;
    const bool savePassword = ReadFlagSetting("SavePassWord");
    username->setEditText(QString::fromStdString(ClientState.loginName));
    if (savePassword) password->setText(QString::fromStdString(ClientState.password));
    FlatComboBox2->setCurrentIndex(LanguageIndex(ClientState.language));
    RzCheckBox1->setChecked(savePassword);
    RzCheckBox2->setChecked(ReadFlagSetting("AutoConnect"));
}

// Once each time the window is shown. A window restored from minimised is shown again by
// the window system (a spontaneous show): it stays where the user put it, and neither
// reloads the names nor signs in once more.
void TLogin_Form::showEvent(QShowEvent* event) {
    if (event->spontaneous()) return QDialog::showEvent(event);
    CentreOnDesktop(this);
    QDialog::showEvent(event);
    FormShow();
}

void TLogin_Form::FormShow() {
    // Every non-spontaneous show starts signed out, including a show for switching account.
    ClientState.signedIn = false;
    if (FlatComboBox2->currentIndex() < 0) FlatComboBox2->setCurrentIndex(0);
    LoadHistory(username, "userList");
    // Automatic sign-in needs the AutoConnect setting and is skipped while switching account;
    // RzButton1Click clears that flag.
    const bool autoConnect = !ClientState.switchingAccount && ReadFlagSetting("AutoConnect");
    // The keyring is asked once the window is up; an automatic sign-in without a password at
    // hand waits for its answer.
    if (RzCheckBox1->isChecked() && !keyringAsked_) {
        keyringAsked_ = true;
        // Example: with AutoConnect on and no password in the box (none kept in the file), sign-in
        // waits for the keyring's answer and returns here; with a password already shown, the
        // timer below signs in at once.
        signInOnKeyring_ = autoConnect && password->text().isEmpty();
        LookUpSavedPassword(ClientState.loginName, this,
                            [this, name = ClientState.loginName](const std::string& kept) {
                                TakeKeptPassword(name, kept);
                            });
        if (signInOnKeyring_) return;
    }
    // The zero-delay timer lets the show finish and the window appear before sign-in starts.
    if (autoConnect) QTimer::singleShot(0, this, &TLogin_Form::RzButton1Click);
}

void TLogin_Form::TakeKeptPassword(const std::string& loginName, const std::string& kept) {
    // The wait flag is cleared on every answer, used or not, so no later call can trigger a
    // sign-in.
    const bool signIn = std::exchange(signInOnKeyring_, false);
    const QString typed = password->text();
    // The kept password is dropped when it is empty, when the box now holds another name, or when
    // the user typed a password that differs from the file's. A box still holding the file
    // password is overwritten with the keyring's.
    if (kept.empty() || username->currentText().toStdString() != loginName ||
        (!typed.isEmpty() && typed.toStdString() != filePassword_))
        return;
    password->setText(QString::fromStdString(kept));
    ClientState.password = kept;
    if (signIn) RzButton1Click();
}

void TLogin_Form::refreshlan() {
    RzLabel7->setText(LangText("Login", "caption") + " [V" + kVersionText + "]");
    ApplyTexts(this, kLoginTexts);
    // The banner is login.gif from the chosen language's folder; the previous movie is deleted
    // before the new one takes its place.
    auto gif = LanguageFolder(FlatComboBox2->currentText().toStdString()) / "login.gif";
    delete banner_;
    banner_ = PlayAnimatedPicture(Image2, QString::fromStdString(gif.string()));
    ApplyProgramIdentity();
}

void ApplyProgramIdentity() {
    QApplication::setApplicationDisplayName(LangText("main", "caption"));
    QApplication::setWindowIcon(Icon("talvoro"));
}

void TLogin_Form::FlatComboBox2Change() {
    // The trimmed item text becomes the stored and current language; its file is opened, then
    // every text and the banner are reapplied.
    std::string language = Trimmed(FlatComboBox2->currentText());
    WriteSetting("language", language);
    ClientState.language = language;
    OpenLanguageFile(language);
    refreshlan();
}

void TLogin_Form::usernameChange() {
    password->clear();
}

void TLogin_Form::usernameKeyDown(int row) {
    RemoveFromHistory(username, "userList", row);
}

// Delete on a highlighted name removes it from the history and is consumed so the view does
// nothing more with it. A row of -1 (nothing highlighted) is consumed too but removes nothing.
bool TLogin_Form::eventFilter(QObject* watched, QEvent* event) {
    if (watched == username->view() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        int row = username->view()->currentIndex().row();
        if (row >= 0) usernameKeyDown(row);
        return true;
    }
    // For links, entering one turns it red and a button release over it counts as a click; both
    // events still go on to QDialog.
    if (auto* link = qobject_cast<QLabel*>(watched)) {
        if (event->type() == QEvent::Enter) SetLinkColour(link, kLinkHoverColour);
        if (event->type() == QEvent::MouseButtonRelease)
            emit link->linkActivated(link->objectName());
    }
    return QDialog::eventFilter(watched, event);
}

// The background picture moves the window; moving over it returns every link to its
// normal colour.
void TLogin_Form::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag; moves and the release go to drag_ whatever the button.
    if (event->button() == Qt::LeftButton) drag_.Press(this, event);
}

void TLogin_Form::mouseMoveEvent(QMouseEvent* event) {
    drag_.Move(event);
    for (QLabel* link : {RzLabel3, RzLabel4, RzLabel8, RzURLLabel1})
        SetLinkColour(link, kLinkColour);
}

void TLogin_Form::mouseReleaseEvent(QMouseEvent*) {
    drag_.Release();
}

void TLogin_Form::RzCheckBox1Click() {
    // Automatic sign-in depends on a saved password: unchecking save also unchecks automatic
    // sign-in, and checking automatic sign-in checks save.
    if (!RzCheckBox1->isChecked()) RzCheckBox2->setChecked(false);
}

void TLogin_Form::RzCheckBox2Click() {
    if (RzCheckBox2->isChecked()) RzCheckBox1->setChecked(true);
}

void TLogin_Form::RzLabel3Click() {
    // Runs modally on the stack; a registered account is put into the name box, and the heading is
    // set to caption2 after refreshLanguage.
    TForm_Register registration(this);
    connect(&registration, &TForm_Register::registered, this,
            [this](const QString& account) { username->setEditText(account); });
    registration.Panel2->setVisible(true);
    registration.refreshLanguage();
    registration.RzLabel1->setText(LangText("register", "caption2"));
    registration.RzLabel1->adjustSize();
    registration.exec();
}

void TLogin_Form::RzLabel4Click() {
    TForm_FindPassWord recovery(this);
    recovery.refreshLanguage();
    recovery.exec();
}

void TLogin_Form::RzLabel8Click() {
    ShowMessageTitled(LangText("Login", "messagetitle"), LangText("Login", "msgservice"));
}

// Ends the program: at start-up the main window sees the result and ends; while switching
// account the running event loop ends.
void TLogin_Form::RzBmpButton10Click() {
    done(QDialog::Rejected);
    QApplication::quit();
}

void TLogin_Form::ShowLoginMessage(const QString& text) {
    TF_message box(this);
    box.MessageShow(LangText("Login", "msgtitle"), text);
}

void TLogin_Form::RzButton1Click() {
    // Any attempt ends switching mode, so a later show may sign in automatically again.
    ClientState.switchingAccount = false;
    if (username->currentText().isEmpty()) {
        ShowLoginMessage(LangText("Login", "msgusername"));
        username->setFocus();
        return;
    }
    if (password->text().isEmpty()) {
        ShowLoginMessage(LangText("Login", "msgpassword"));
        password->setFocus();
        return;
    }
    // The name is stored untrimmed here; the history and the box get the trimmed form further
    // down.
    ClientState.loginName = username->currentText().toStdString();
    ClientState.password = password->text().toStdString();

    // These settings are written before the request, so they stay whatever its outcome.
    if (ClientState.loginName != ReadSetting("sipUserName")) {
        // A new login name blanks slots 0 to historyCount inclusive in both number lists; for
        // example, a historyCount of 10 writes 11 empty entries to each list.
        for (int n = 0; n <= ClientState.historyCount; ++n) {
            WriteSetting(ListSettingName("RemobileList", n), "");
            WriteSetting(ListSettingName("RmobileList", n), "");
        }
    }
    // With save on, the name goes to the settings and the password to SavePassword. With save off,
    // the password forgotten is the one kept for the previously saved name, not the typed one.
    if (RzCheckBox1->isChecked()) {
        WriteSetting("SavePassWord", "1");
        WriteSetting("sipUserName", username->currentText().toStdString());
        SavePassword(username->currentText().toStdString(), ClientState.password);
    } else {
        WriteSetting("SavePassWord", "0");
        ForgetSavedPassword(ReadSetting("sipUserName"));
    }
    if (RzCheckBox2->isChecked()) {
        // Automatic sign-in checks the save box too; SavePassWord has already been written from
        // the box above.
        RzCheckBox1->setChecked(true);
        WriteSetting("AutoConnect", "1");
    } else {
        WriteSetting("AutoConnect", "0");
    }
    const std::string name = Trimmed(username->currentText());
    AddToHistory(username, "userList");
    username->setEditText(QString::fromStdString(name));

    const std::string message = SignIn(ClientState.loginName, ClientState.password);
    if (IsSuccess(message)) {
        emit sipRegisterRequested();
        ClientState.signedIn = true;
        done(1);
        return;
    }
    ClientState.signedIn = false;
    username->setEditText(QString::fromStdString(name));
    // A reply beginning with code 223 asks for a mobile to be bound, so the binding window opens
    // in mode 1 instead of the reply being shown.
    if (message.starts_with("223")) {
        OpenBindingWindow();
    } else {
        ShowLoginMessage(QString::fromStdString(message));
    }
}

void TLogin_Form::OpenBindingWindow() {
    TF_Acc binding(1, this);
    // The binding window's mobileBound is forwarded as this dialog's own signal, so listeners
    // connect only to the login window.
    connect(&binding, &TF_Acc::mobileBound, this, &TLogin_Form::mobileBound);
    binding.refreshLanguage();
    binding.exec();
}

void TLogin_Form::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The background is a vertical gradient from dark blue at the top, through light blue at 40%
    // of the height, to near-white. It is framed by a one-pixel blue border inset by one so it
    // stays inside the widget.
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(30, 110, 200));
    background.setColorAt(0.4, QColor(214, 232, 250));
    background.setColorAt(1, QColor(242, 248, 255));
    p.fillRect(rect(), background);
    p.setPen(QColor(0, 0, 255));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace talvoro
