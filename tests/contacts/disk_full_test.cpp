// The settings and the account database on a full disk: saving settings, a contact or a
// call fails with a message that says why, keeps what was stored before, and works again
// once there is room.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QSqlQuery>
#include <QSqlRecord>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "contacts/account_database.h"
#include "contacts/database_statements.h"
#include "contacts/phone_book.h"
#include "shell/language.h"
#include "shell/set_form.h"
#include "shell/settings.h"
#include "shell/window_fixture.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

// A small tmpfs mounted in a mount namespace of this thread's own, so nothing outside the
// test sees it and it goes with the process; filled to the last page and emptied on demand.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(const std::filesystem::path& at) : at_(at) {
        if (::unshare(CLONE_NEWNS) != 0) {
            error_ = std::string("no mount namespace: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   ::mount("talvoro-test", at.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
            error_ = std::string("no tmpfs: ") + std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (error_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Empty when the file system is mounted, else why not.
    const std::string& error() const { return error_; }

    // Writes a filler file until not one more byte fits.
    void Fill() const {
        const int fd = ::open(Filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "f", 1) > 0) {
        }
        const int full = errno;
        ::close(fd);
        ASSERT_EQ(full, ENOSPC) << std::strerror(full);
    }
    void Empty() const { std::filesystem::remove(Filler()); }

  private:
    std::filesystem::path Filler() const { return at_ / "filler"; }

    std::filesystem::path at_;
    std::string error_;
};

// Settings and the account database of 80000001 on a small file system, holding a contact,
// a call and a setting, and then filled.
class FullDisk : public test::WindowTest {
  protected:
    void SetUp() override {
        if (!disk_.error().empty())
            GTEST_SKIP() << "a full disk cannot be made here (" << disk_.error() << ")";
        if (const char* config = std::getenv("XDG_CONFIG_HOME")) config_ = config;
        setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        std::filesystem::create_directories(dir_.path() / "data");
        std::filesystem::copy_file(std::filesystem::path(TALVORO_BIN_DIR) / "data" / "sys.mdb",
                                   dir_.path() / "data" / "sys.mdb");
        ASSERT_TRUE(db_.OpenAccountDatabase("80000001"));
        ContactRecord contact;
        contact.name = "张三";
        contact.mobile = "13900000001";
        contact.group = "家人";
        ASSERT_TRUE(AddContact(db_, contact).ok());
        ASSERT_TRUE(
            LogCall(db_, "CALLOUT", "80000001", "88880001", QDateTime::currentDateTime()).ok());
        ASSERT_TRUE(WriteSetting("SipDomain", "before.example"));
        settingsBefore_ = test::ReadFileBytes(SettingsFile::DefaultPath());
        rowsBefore_ = Rows();
        disk_.Fill();
    }
    void TearDown() override {
        if (!config_.empty()) setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }

    // Every contact and call, and the database's own check, as one text.
    QString Rows() {
        QSqlQuery q(db_.Connection());
        QString rows;
        for (const char* select :
             {"select 姓名, 手机号码 from Contact order by 编号",
              "select type, CALLED from Call_Log order by id", "pragma integrity_check"}) {
            EXPECT_TRUE(q.exec(select)) << select;
            while (q.next())
                rows +=
                    q.value(0).toString() + "/" + q.value(q.record().count() - 1).toString() + ";";
        }
        return rows;
    }

    test::TempDir dir_;
    SmallFileSystem disk_{dir_.path()};
    std::string config_;
    AccountDatabase db_{dir_.path() / "data"};
    std::string settingsBefore_;
    QString rowsBefore_;
};

TEST_F(FullDisk, SavingSettingsSaysWhyKeepsTheWindowOpenAndTheStoredValues) {
    TSet_From form;
    form.Domain->setText("after.example");
    form.RzBitBtn1Click();
    EXPECT_TRUE(messages.LastText().startsWith(LangText("set", "SaveFailed")));
    EXPECT_TRUE(messages.LastText().contains("No space left on device"))
        << messages.LastText().toStdString();
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(test::ReadFileBytes(SettingsFile::DefaultPath()), settingsBefore_);

    disk_.Empty();
    form.RzBitBtn1Click();
    EXPECT_EQ(messages.LastText(), LangText("set", "msg1"));
    EXPECT_EQ(ReadSetting("SipDomain"), "after.example");
}

TEST_F(FullDisk, SavingAContactSaysTheDiskIsFullAndKeepsThePhoneBook) {
    const auto save = [&] {
        TPhone_book book(db_);
        book.ModeS = "Add";
        book.refreshLanguage();
        book.RzEdit2->setText("李四");
        book.RzEdit4->setText("13900000002");
        book.RzBitBtn1Click();
    };
    save();
    EXPECT_TRUE(messages.LastText().startsWith(LangText("book", "SaveFailed")));
    EXPECT_TRUE(messages.LastText().contains("full")) << messages.LastText().toStdString();
    EXPECT_EQ(Rows(), rowsBefore_);

    disk_.Empty();
    save();
    EXPECT_EQ(messages.LastText(), LangText("book", "msg4"));
    EXPECT_TRUE(Rows().contains("李四/13900000002;"));
}

TEST_F(FullDisk, LoggingACallSaysTheDiskIsFullAndKeepsTheHistory) {
    const SqlOutcome refused =
        LogCall(db_, "CALLIN", "13800138000", "80000001", QDateTime::currentDateTime());
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error.text().contains("full")) << refused.error.text().toStdString();
    EXPECT_EQ(Rows(), rowsBefore_);

    disk_.Empty();
    EXPECT_TRUE(
        LogCall(db_, "CALLIN", "13800138000", "80000001", QDateTime::currentDateTime()).ok());
    EXPECT_TRUE(Rows().contains("CALLIN/80000001;"));
}

}  // namespace
}  // namespace talvoro
