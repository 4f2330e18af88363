/*
 * Builds the upgrader's windows and message boxes, each filled with texts from UpgradeMessage in
 * the language passed at creation. The question and password dialogs are laid out by IconAndText
 * and ButtonRow, and each has a static Ask that runs it modally and turns the result into a bool.
 * The progress window is not modal and uses fixed geometry in design units passed through Scaled.
 * The owner drives it with ShowFile, ShowFileSize and ShowProgress, then SetFinished. Every close
 * goes through closeEvent, which asks before aborting unless CloseQuietly set its flag, and then
 * reports to the owner through OnAbortRequested and OnClosed.
 */
#include "upgrade/upgrade_windows.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "shell/design_scale.h"

namespace talvoro {
namespace {

// Icons are drawn at this pixel size without going through Scaled.
constexpr int kIconSize = 32;
// A width in design units; IconAndText scales it before fixing the text's width.
constexpr int kTextWidth = 360;

QLabel* IconLabel(QWidget* parent, QStyle::StandardPixmap icon) {
    auto* label = new QLabel(parent);
    // The style's standard icon is rendered as a square pixmap of kIconSize pixels.
    label->setPixmap(parent->style()->standardIcon(icon).pixmap(kIconSize, kIconSize));
    label->setAlignment(Qt::AlignTop);
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// A dialog of an icon and a word-wrapped text above a bottom panel: the text keeps its width
// and a longer text makes the window taller. Returns the dialog's layout.
QVBoxLayout* IconAndText(QDialog* dialog, QStyle::StandardPixmap icon, QLabel* text) {
    auto* top = new QHBoxLayout;
    top->addWidget(IconLabel(dialog, icon));
    text->setWordWrap(true);
    // A fixed width makes the wrapped text grow downwards instead of sideways.
    text->setFixedWidth(Scaled(kTextWidth));
    top->addWidget(text, 1);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(top);
    // SetFixedSize makes the dialog take its layout's size hint, so a longer wrapped text makes
    // the window taller and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return layout;
}

// The two buttons of a dialog, at the right.
QHBoxLayout* ButtonRow(QPushButton* first, QPushButton* second) {
    auto* row = new QHBoxLayout;
    // The stretch takes the free space on the left, which pushes both buttons to the right edge.
    row->addStretch();
    row->addWidget(first);
    row->addWidget(second);
    return row;
}

QPixmap WizardPicture() {
    // The picture is left unfilled here; the gradient below paints its whole rectangle.
    QPixmap picture(118, 218);
    QPainter painter(&picture);
    // A vertical gradient from the top edge to the bottom edge, going from the darker blue to the
    // lighter one.
    QLinearGradient gradient(0, 0, 0, 218);
    gradient.setColorAt(0, QColor(0x1f, 0x5f, 0xa8));
    gradient.setColorAt(1, QColor(0x9c, 0xc8, 0xf0));
    painter.fillRect(picture.rect(), gradient);
    return picture;
}

// Message `n` filled with the application's title and the information file's message, which
// stands on lines of its own when there is one.
QString NewerReleaseText(TWizardLanguage language, int n, const QString& appTitle,
                         const std::string& message) {
    // An empty message stays empty; otherwise it is framed by line breaks, so "Fixes" becomes
    // "\nFixes\n" and stands on its own line in the text.
    std::string shown = message.empty() ? message : "\n" + message + "\n";
    // The UTF-8 temporary lives until the end of the full expression, so its pointer stays valid
    // while asprintf reads it.
    return UpgradeMessage(language, n, appTitle.toUtf8().constData(), shown.c_str());
}

}  // namespace

TUpgradeQuestionForm::TUpgradeQuestionForm(TWizardLanguage language, const QString& appTitle,
                                           const std::string& message, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName("TUpgradeQuestionForm");
    // Message 23 receives the title as its first string and the framed message as its second.
    Label1 = new QLabel(NewerReleaseText(language, 23, appTitle, message), this);
    Label1->setObjectName("Label1");
    QVBoxLayout* column = IconAndText(this, QStyle::SP_MessageBoxQuestion, Label1);
    setWindowTitle(UpgradeMessage(language, 0));
    YesBtn = Button(this, "YesBtn", UpgradeMessage(language, 14));
    LaterBtn = Button(this, "LaterBtn", UpgradeMessage(language, 19));
    YesBtn->setDefault(true);
    column->addLayout(ButtonRow(YesBtn, LaterBtn));
    // Ask returns true only for Accepted; Later, Escape and the title bar all reject.
    connect(YesBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(LaterBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TUpgradeQuestionForm::Ask(TWizardLanguage language, const QString& appTitle,
                               const std::string& message) {
    // The form has no parent and lives on the stack, so it is destroyed when Ask returns.
    TUpgradeQuestionForm form(language, appTitle, message);
    return form.exec() == QDialog::Accepted;
}

TUpgradeProgressForm::TUpgradeProgressForm(TWizardLanguage language, const QString& appTitle,
                                           bool stayOnTop, QWidget* parent)
    : QDialog(parent, Qt::Dialog | (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags())),
      language_(language),
      appTitle_(appTitle) {
    setObjectName("TUpgradeProgressForm");
    // A closed window frees itself, so OnClosed is the owner's last chance to use it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(UpgradeMessage(language, 0));
    setFixedSize(Scaled(QSize(463, 281)));

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(WizardPicture());
    Image1->setGeometry(Scaled(QRect(8, 8, 118, 218)));

    // Creates a one-line label 18 units high at design coordinates.
    auto label = [this](const char* name, const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(Scaled(QRect(x, y, w, 18)));
        return l;
    };
    WizardTitle = label("WizardTitle", UpgradeMessage(language, 1), 136, 8, 319);
    QFont bold = WizardTitle->font();
    bold.setBold(true);
    WizardTitle->setFont(bold);
    // AfterNote shares the area of the current-file frame. It stays empty until SetFinished hides
    // the frames and fills it.
    AfterNote = label("AfterNote", QString(), 136, 32, 319);
    AfterNote->setWordWrap(true);
    // The geometry is set again with room for several wrapped lines.
    AfterNote->setGeometry(Scaled(QRect(136, 32, 319, 120)));
    AfterNote->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    LCurrentFile = new QGroupBox(" " + UpgradeMessage(language, 3) + " ", this);
    LCurrentFile->setObjectName("LCurrentFile");
    LCurrentFile->setGeometry(Scaled(QRect(136, 30, 319, 132)));
    auto inFrame = [](QGroupBox* frame, const char* name, const QString& text, int y) {
        auto* l = new QLabel(text, frame);
        l->setObjectName(name);
        l->setGeometry(Scaled(QRect(8, y, 303, 16)));
        return l;
    };
    LDownloadingFileFrom =
        inFrame(LCurrentFile, "LDownloadingFileFrom", UpgradeMessage(language, 5), 18);
    FileURL = new QLineEdit(LCurrentFile);
    FileURL->setObjectName("FileURL");
    FileURL->setReadOnly(true);
    FileURL->setGeometry(Scaled(QRect(8, 36, 303, 20)));
    // The size is passed as a double, the same type ShowFileSize passes, because the printf-style
    // format reads the same argument type each time.
    FileSizeLab = inFrame(LCurrentFile, "FileSizeLab", UpgradeMessage(language, 6, 0.0), 60);
    TransferRateLab =
        inFrame(LCurrentFile, "TransferRateLab", UpgradeMessage(language, 7, 0.0), 78);
    EstimatedTimeLeftLab =
        inFrame(LCurrentFile, "EstimatedTimeLeftLab", UpgradeMessage(language, 22), 96);
    ProgressCurrentFile = new QProgressBar(LCurrentFile);
    ProgressCurrentFile->setObjectName("ProgressCurrentFile");
    ProgressCurrentFile->setRange(0, 100);
    ProgressCurrentFile->setValue(0);
    ProgressCurrentFile->setGeometry(Scaled(QRect(8, 114, 303, 14)));

    LAllFiles = new QGroupBox(" " + UpgradeMessage(language, 4) + " ", this);
    LAllFiles->setObjectName("LAllFiles");
    LAllFiles->setGeometry(Scaled(QRect(136, 168, 319, 62)));
    // Message 9 takes two ints, the file number and the count, which start as 0 and 0.
    AllDownloading = inFrame(LAllFiles, "AllDownloading", UpgradeMessage(language, 9, 0, 0), 18);
    ProgressAllFiles = new QProgressBar(LAllFiles);
    ProgressAllFiles->setObjectName("ProgressAllFiles");
    ProgressAllFiles->setRange(0, 100);
    ProgressAllFiles->setValue(0);
    ProgressAllFiles->setGeometry(Scaled(QRect(8, 40, 303, 14)));

    QString about = QStringLiteral(" %1 ").arg(QString::fromLatin1(kUpgraderLabel));
    // The shadow sits one unit right of and below the label and is drawn in white. It is created
    // first, so AboutLabel, a later sibling, is drawn above it.
    AboutShadow = label("AboutShadow", about, 9, 253, 110);
    AboutShadow->setStyleSheet("color: white");
    AboutLabel = label("AboutLabel", about, 8, 252, 110);

    FinishBtn = Button(this, "FinishBtn", UpgradeMessage(language, 18));
    // Finish stays disabled until SetFinished enables it.
    FinishBtn->setEnabled(false);
    FinishBtn->setGeometry(Scaled(QRect(284, 246, 84, 26)));
    CancelBtn = Button(this, "CancelBtn", UpgradeMessage(language, 17));
    CancelBtn->setDefault(true);
    CancelBtn->setGeometry(Scaled(QRect(372, 246, 84, 26)));
    // Finish closes without the question; Cancel goes through close() and therefore through
    // closeEvent's question.
    connect(FinishBtn, &QPushButton::clicked, this, &TUpgradeProgressForm::CloseQuietly);
    connect(CancelBtn, &QPushButton::clicked, this, &QWidget::close);
}

void TUpgradeProgressForm::ShowFile(const std::string& url, int number, int count) {
    FileURL->setText(QString::fromStdString(url));
    // Shows, for example, 2 of 5 when number is 2 and count is 5.
    AllDownloading->setText(UpgradeMessage(language_, 9, number, count));
    // Size and time left are reset until the header and the progress events of the new file
    // arrive.
    FileSizeLab->setText(UpgradeMessage(language_, 6, 0.0));
    EstimatedTimeLeftLab->setText(UpgradeMessage(language_, 22));
    ProgressCurrentFile->setValue(0);
}

void TUpgradeProgressForm::ShowFileSize(int64_t bytes) {
    // Bytes become kilobytes as a double: 2048 bytes gives 2.0.
    FileSizeLab->setText(UpgradeMessage(language_, 6, bytes / 1024.0));
}

void TUpgradeProgressForm::ShowProgress(int currentPercent, int overallPercent, double rate,
                                        int64_t secondsLeft) {
    // Out-of-range percentages are pinned to the bars' 0-100 range.
    ProgressCurrentFile->setValue(std::clamp(currentPercent, 0, 100));
    ProgressAllFiles->setValue(std::clamp(overallPercent, 0, 100));
    TransferRateLab->setText(UpgradeMessage(language_, 7, rate));
    // For example, 3725 seconds gives 1 hour, 3725/60%60 = 2 minutes and 3725%60 = 5 seconds, each
    // cast to int for the format.
    auto hours = static_cast<int>(secondsLeft / 3600);
    EstimatedTimeLeftLab->setText(UpgradeMessage(language_, 8, hours,
                                                 static_cast<int>(secondsLeft / 60 % 60),
                                                 static_cast<int>(secondsLeft % 60)));
}

void TUpgradeProgressForm::SetFinished() {
    finished_ = true;
    WizardTitle->setText(UpgradeMessage(language_, 2));
    AfterNote->setText(UpgradeMessage(language_, 10, appTitle_.toUtf8().constData()));
    LCurrentFile->hide();
    LAllFiles->hide();
    // Cancel is disabled, but the title bar and Escape still close the window with the abort
    // question.
    CancelBtn->setEnabled(false);
    FinishBtn->setText(UpgradeMessage(language_, 16));
    FinishBtn->setEnabled(true);
    FinishBtn->setDefault(true);
    FinishBtn->setFocus();
}

void TUpgradeProgressForm::CloseQuietly() {
    // The flag is set before close() so that closeEvent skips the question. It is never reset.
    closeWithoutAsking_ = true;
    close();
}

// QDialog's own reject would only hide the window without a close event; calling close() routes
// Escape through closeEvent.
void TUpgradeProgressForm::reject() {
    close();
}

void TUpgradeProgressForm::closeEvent(QCloseEvent* event) {
    bool abort = false;
    if (!closeWithoutAsking_) {
        QMessageBox box(QMessageBox::Question, appTitle_, UpgradeMessage(language_, 27),
                        QMessageBox::Yes | QMessageBox::No, this);
        if (box.exec() != QMessageBox::Yes) {
            // An ignored event keeps the window open and runs neither callback.
            event->ignore();
            return;
        }
        abort = true;
    }
    event->accept();
    // OnAbortRequested runs before OnClosed, so the abort is already requested when OnClosed runs.
    if (abort && OnAbortRequested) OnAbortRequested();
    if (OnClosed) OnClosed();
}

TUpgradePasswordForm::TUpgradePasswordForm(TWizardLanguage language, const std::string& fileName,
                                           const std::string& username, QWidget* parent)
    : QDialog(parent) {
    setObjectName("TUpgradePasswordForm");
    // Message 29 names the protected file.
    Label1 = new QLabel(UpgradeMessage(language, 29, fileName.c_str()), this);
    Label1->setObjectName("Label1");
    QVBoxLayout* column = IconAndText(this, QStyle::SP_MessageBoxInformation, Label1);
    setWindowTitle(UpgradeMessage(language, 11));
    UsernameLab = new QLabel(UpgradeMessage(language, 12), this);
    UsernameLab->setObjectName("UsernameLab");
    // The field starts with the user name the caller already has.
    UsernameEdit = new QLineEdit(QString::fromStdString(username), this);
    UsernameEdit->setObjectName("UsernameEdit");
    PasswordLab = new QLabel(UpgradeMessage(language, 13), this);
    PasswordLab->setObjectName("PasswordLab");
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName("PasswordEdit");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    // The buddies let each label's mnemonic move focus to its field.
    UsernameLab->setBuddy(UsernameEdit);
    PasswordLab->setBuddy(PasswordEdit);
    OKBtn = Button(this, "OKBtn", UpgradeMessage(language, 16));
    OKBtn->setDefault(true);
    CancelBtn = Button(this, "CancelBtn", UpgradeMessage(language, 17));
    auto* panel = new QGridLayout;
    panel->addWidget(UsernameLab, 0, 0);
    // The fields span two columns, and the button row spans all three.
    panel->addWidget(UsernameEdit, 0, 1, 1, 2);
    panel->addWidget(PasswordLab, 1, 0);
    panel->addWidget(PasswordEdit, 1, 1, 1, 2);
    panel->addLayout(ButtonRow(OKBtn, CancelBtn), 2, 0, 1, 3);
    column->addLayout(panel);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TUpgradePasswordForm::Ask(TWizardLanguage language, const std::string& fileName,
                               std::string& username, std::string& password) {
    TUpgradePasswordForm form(language, fileName, username);
    // On rejection, `username` and `password` keep the values they had.
    if (form.exec() != QDialog::Accepted) return false;
    // The entered texts are stored as UTF-8.
    username = form.UsernameEdit->text().toStdString();
    password = form.PasswordEdit->text().toStdString();
    return true;
}

void ShowUpgradeError(TWizardLanguage language, const QString& text) {
    // The box has no parent window, and exec blocks until OK is pressed.
    QMessageBox box(QMessageBox::Critical, UpgradeMessage(language, 0), text, QMessageBox::Ok);
    box.exec();
}

void ShowUpgradeNotice(TWizardLanguage language, const QString& text) {
    QMessageBox box(QMessageBox::Information, UpgradeMessage(language, 0), text, QMessageBox::Ok);
    box.exec();
}

void ShowNewerReleaseNotice(TWizardLanguage language, int text, const QString& appTitle,
                            const std::string& message) {
    ShowUpgradeNotice(language, NewerReleaseText(language, text, appTitle, message));
}

bool AskSkipMissingFile(TWizardLanguage language, const std::string& fileName, int status) {
    // For example, status 404 gives message 21 followed by " #404".
    QString title = UpgradeMessage(language, 21) + " #" + QString::number(status);
    QMessageBox box(QMessageBox::Warning, title, UpgradeMessage(language, 28, fileName.c_str()),
                    QMessageBox::Yes | QMessageBox::No);
    // Any answer other than Yes, including closing the box, gives false.
    return box.exec() == QMessageBox::Yes;
}

}  // namespace talvoro
