/*
 * Tests of the upgrade helper: how it parses its command line, the manifest format, installing a
 * release's downloaded ".uTMP" files into the client's folder, recovering from an interrupted
 * install, and waiting for the client to end. PutFilesInPlaceTest builds a folder that holds an
 * old client and lang.ini. Its Command writes a manifest of the named release files and returns
 * the parsed command that points at it, so each test only has to arrange the temporary files.
 * Several tests run the built helper from TALVORO_BIN_DIR through std::system. They kill it at a
 * chosen step through TALVORO_UPGRADE_KILL_AT, or hold the instance lock with flock, and then
 * check which version the folder holds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include "support/temp_dir.h"
#include "upgrade/helper/file_digest.h"
#include "upgrade/helper/install_journal.h"
#include "upgrade/helper/upgrade_helper.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The last "+" argument carries the mode in its final digit: 1 sets externalSetup and 0 does not,
// and the digit is stripped. Earlier words are joined with blanks into the target. Arguments after
// the "+" marker are joined into the restart parameters, so {"+/afterupgrade", "-x0"} gives
// "/afterupgrade -x". "+0" gives empty parameters. With no "+" argument at all, the parameters are
// empty and the mode is not external.
TEST(ParseHelperCommand, SplitsTargetParametersAndMode) {
    struct Case {
        std::vector<std::string> args;
        std::string target;
        std::string params;
        bool external;
    } cases[] = {
        {{"/opt/talvoro/talvoro", "+/afterupgrade0"},
         "/opt/talvoro/talvoro",
         "/afterupgrade",
         false},
        {{"/opt/my", "apps/talvoro", "+/afterupgrade1"},
         "/opt/my apps/talvoro",
         "/afterupgrade",
         true},
        {{"/opt/my apps/talvoro", "+/afterupgrade", "-x0"},
         "/opt/my apps/talvoro",
         "/afterupgrade -x",
         false},
        {{"/opt/c++/talvoro", "+0"}, "/opt/c++/talvoro", "", false},
        {{"/opt/talvoro/talvoro"}, "/opt/talvoro/talvoro", "", false},
    };
    for (const auto& c : cases) {
        auto command = ParseHelperCommand(c.args);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->target, c.target);
        EXPECT_EQ(command->restartParams, c.params) << c.target;
        EXPECT_EQ(command->externalSetup, c.external) << c.target;
        // In every case the folder is the target's parent directory.
        EXPECT_EQ(command->folder, fs::path(c.target).parent_path());
    }
    // An empty argument list yields no command at all.
    EXPECT_FALSE(ParseHelperCommand({}));

    // The options lead, in either order; a version may hold blanks.
    auto withOptions = ParseHelperCommand({"--release=2.1 beta", "--manifest=ab", "/opt/t", "+0"});
    ASSERT_TRUE(withOptions);
    EXPECT_EQ(withOptions->release, "2.1 beta");
    EXPECT_EQ(withOptions->manifestSha256, "ab");
    EXPECT_EQ(withOptions->target, "/opt/t");
}

// What `command` prints.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    size_t n = 0;
    // Output is read in 256-byte chunks until end of file; if popen fails, the result is an empty
    // string.
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe) pclose(pipe);
    return out;
}

// Round trip through the text form; a name may hold a blank, as "lang ini" shows, and an empty
// text parses as an empty list.
TEST(Manifest, ReadsBackWhatItWrites) {
    const std::string sum(64, 'a');
    std::vector<TManifestEntry> entries{{"talvoro", sum}, {"lang ini", std::string(64, '0')}};
    EXPECT_EQ(ParseManifest(FormatManifest(entries)), entries);
    EXPECT_EQ(ParseManifest(""), std::vector<TManifestEntry>{});
    // Each of these texts is refused as a whole: a last line without a newline, "..", a name with
    // a slash, the same name twice, upper-case hex, a 63-digit checksum and an empty name.
    for (const std::string& text :
         {sum + " a", sum + " ..\n", sum + " sub/a\n", sum + " a\n" + sum + " a\n",
          std::string(64, 'A') + " a\n", sum.substr(1) + " a\n", sum + " \n"})
        EXPECT_FALSE(ParseManifest(text)) << text;
}

class PutFilesInPlaceTest : public testing::Test {
  protected:
    // Every test starts from an old client with mode 0755 and an old lang.ini, in a folder whose
    // name holds a blank.
    void SetUp() override {
        fs::create_directories(folder);
        WriteFileBytes(folder / "talvoro", "old client");
        fs::permissions(folder / "talvoro", fs::perms(0755));
        WriteFileBytes(folder / "lang.ini", "old ini");
    }
    // The command for a release of `names`, their ".uTMP" files as they are now; its manifest
    // checksum is `manifestSha256` when given.
    THelperCommand Command(bool external, const std::vector<std::string>& names,
                           std::string manifestSha256 = "") {
        // A name that has no ".uTMP" file gets the all-'f' checksum, so the manifest lists it but
        // no file can match it. A given manifestSha256 replaces the checksum of the manifest
        // actually written.
        std::vector<TManifestEntry> entries;
        for (const auto& name : names)
            entries.push_back(
                {name, Sha256OfFile(folder / (name + kTempFileSuffix)).value_or(Sha256Of(name))});
        std::string written = WriteManifest(folder, entries).value();
        return *ParseHelperCommand(
            {std::string(kManifestOption) + (manifestSha256.empty() ? written : manifestSha256),
             (folder / "talvoro").string(), external ? "+/afterupgrade1" : "+/afterupgrade0"});
    }
    // A checksum that no file here has.
    static std::string Sha256Of(const std::string&) { return std::string(64, 'f'); }
    // Only the permission bits are kept; if stat fails, info stays zeroed and the result is 0.
    mode_t Mode(const fs::path& file) {
        struct stat info {};
        stat(file.c_str(), &info);
        return info.st_mode & 0777;
    }
    // The names in the folder that only an install in progress leaves.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename();
            // An empty result after an install means no temporary, backup or "talvoro-upgrade."
            // file was left behind.
            if (name.ends_with(kTempFileSuffix) || name.ends_with(kBackupSuffix) ||
                name.starts_with("talvoro-upgrade."))
                names.push_back(name);
        }
        return names;
    }

    TempDir temp;
    fs::path folder = temp.path() / "my app";
};

TEST_F(PutFilesInPlaceTest, ReplacesEveryFileOfTheReleaseKeepingPermissions) {
    WriteFileBytes(folder / "talvoro.uTMP", "new client");
    WriteFileBytes(folder / "lang.ini.uTMP", "new ini");
    WriteFileBytes(folder / "added.dat.uTMP", "added");
    // The literal is split because "\x7fELF" would read the E as a further hex digit of the
    // escape. A file that starts with the ELF magic, like one that starts with "#!", is expected
    // to be installed as executable (0755), while other new files get 0644.
    WriteFileBytes(folder / "added-tool.uTMP",
                   "\x7f"
                   "ELF\2\1\1");
    WriteFileBytes(folder / "added.sh.uTMP", "#!/bin/sh\n");
    // Neither the ".uPART" file nor the one in "sub" is part of the release, and both must survive
    // untouched.
    WriteFileBytes(folder / "lang.ini.uPART", "half a down");  // still downloading
    WriteFileBytes(folder / ".uTMP", "no name");
    WriteFileBytes(folder / "sub" / "deep.uTMP", "not searched");

    TInstallResult result = PutFilesInPlace(
        Command(false, {"talvoro", "lang.ini", "added.dat", "added-tool", "added.sh"}));
    EXPECT_TRUE(result.installed);
    EXPECT_FALSE(result.setup);

    EXPECT_EQ(ReadFileBytes(folder / "talvoro"), "new client");
    EXPECT_EQ(Mode(folder / "talvoro"), 0755u);  // still executable
    EXPECT_EQ(ReadFileBytes(folder / "lang.ini"), "new ini");
    EXPECT_EQ(ReadFileBytes(folder / "added.dat"), "added");
    EXPECT_EQ(Mode(folder / "added.dat"), 0644u);
    EXPECT_EQ(Mode(folder / "added-tool"), 0755u);  // new programs can be run
    EXPECT_EQ(Mode(folder / "added.sh"), 0755u);
    EXPECT_TRUE(fs::exists(folder / "lang.ini.uPART"));
    EXPECT_TRUE(fs::exists(folder / "sub" / "deep.uTMP"));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});  // ".uTMP" was no file of the release
}

// Whatever does not match the manifest the client handed over is never installed.
TEST_F(PutFilesInPlaceTest, OnlyTheCheckedFilesOfTheManifestAreInstalled) {
    // The file lies beside the client's folder, not in it; the symbolic-link case points the
    // release file at it.
    fs::path outside = temp.path() / "outside.ini";
    struct Case {
        const char* name;
        std::function<THelperCommand()> arrange;
        std::string ini;  // lang.ini afterwards
    } cases[] = {
        {"a planted file beside the release",
         [&] {
             // The planted "other.uTMP" is not in the manifest. Only lang.ini is installed, and no
             // file "other" may appear.
             WriteFileBytes(folder / "lang.ini.uTMP", "new ini");
             WriteFileBytes(folder / "other.uTMP", "planted");
             return Command(false, {"lang.ini"});
         },
         "new ini"},
        {"a symbolic link in the release",
         [&] {
             // The manifest is rewritten with the checksum of the link's target, so the content
             // matches. The install must still be refused because the release file is a link, and
             // outside keeps its content and its 0600 mode.
             WriteFileBytes(outside, "new ini");
             fs::permissions(outside, fs::perms(0600));
             auto command = Command(false, {"lang.ini"});
             fs::create_symlink(outside, folder / "lang.ini.uTMP");
             auto entries =
                 std::vector<TManifestEntry>{{"lang.ini", Sha256OfFile(outside).value()}};
             command.manifestSha256 = WriteManifest(folder, entries).value();
             return command;
         },
         "old ini"},
        {"a file changed after its download",
         [&] {
             // The client's temporary file changes after its checksum went into the manifest. The
             // whole install is refused, including lang.ini, whose checksum still matches.
             WriteFileBytes(folder / "talvoro.uTMP", "new client");
             WriteFileBytes(folder / "lang.ini.uTMP", "new ini");
             auto command = Command(false, {"talvoro", "lang.ini"});
             WriteFileBytes(folder / "talvoro.uTMP", "other client");
             return command;
         },
         "old ini"},
        {"a manifest that is not the client's",
         [&] {
             WriteFileBytes(folder / "lang.ini.uTMP", "new ini");
             // Sixty-four zeros do not match the checksum of the manifest that Command wrote.
             return Command(false, {"lang.ini"}, std::string(64, '0'));
         },
         "old ini"},
        {"no manifest",
         [&] {
             WriteFileBytes(folder / "lang.ini.uTMP", "new ini");
             // Without the manifest option nothing is accepted, even though lang.ini.uTMP exists.
             return *ParseHelperCommand({(folder / "talvoro").string(), "+0"});
         },
         "old ini"},
    };
    for (const auto& c : cases) {
        // lang.ini is reset before each case; the empty Leftovers check below shows that a refused
        // install also removes the temporary files.
        WriteFileBytes(folder / "lang.ini", "old ini");
        TInstallResult result = PutFilesInPlace(c.arrange());
        // Only the planted-file case counts as installed, since only there does lang.ini become
        // "new ini".
        EXPECT_EQ(result.installed, c.ini == "new ini") << c.name;
        EXPECT_FALSE(result.setup) << c.name;
        EXPECT_EQ(ReadFileBytes(folder / "lang.ini"), c.ini) << c.name;
        EXPECT_EQ(ReadFileBytes(folder / "talvoro"), "old client") << c.name;
        EXPECT_FALSE(fs::exists(folder / "other")) << c.name;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.name;
    }
    EXPECT_EQ(ReadFileBytes(outside), "new ini");  // never moved or chmod-ed
    EXPECT_EQ(Mode(outside), 0600u);
}

TEST_F(PutFilesInPlaceTest, ExternalSetupChoosesTheDownloadedSetupProgram) {
    WriteFileBytes(folder / "setup.exe.uTMP", "#!/bin/sh\n");
    WriteFileBytes(folder / "readme.txt.uTMP", "text");
    // In external mode, the installed "setup.exe" is returned as the program to run, and it has
    // the owner's execute bit.
    auto setup = PutFilesInPlace(Command(true, {"readme.txt", "setup.exe"})).setup;
    ASSERT_TRUE(setup);
    EXPECT_EQ(*setup, folder / "setup.exe");
    EXPECT_TRUE(Mode(*setup) & S_IXUSR);

    // When the client itself has a new version, no setup program is run.
    WriteFileBytes(folder / "setup.exe.uTMP", "#!/bin/sh\n");
    WriteFileBytes(folder / "talvoro.uTMP", "new client");
    // A release that also holds the client returns no setup program, and so does mode 0 below.
    EXPECT_FALSE(PutFilesInPlace(Command(true, {"setup.exe", "talvoro"})).setup);
    WriteFileBytes(folder / "setup.exe.uTMP", "#!/bin/sh\n");
    EXPECT_FALSE(PutFilesInPlace(Command(false, {"setup.exe"})).setup);
}

// The helper is killed at each step of an install in turn; the next start of the client or of
// the helper finishes or undoes it, and the program then starts wholly old or wholly new.
TEST(InstallFiles, KilledAtEveryStepLeavesOneWholeVersion) {
    const std::string helper = std::string(TALVORO_BIN_DIR) + "/" + kInstalledHelperName;
    // The client prints its own version and the contents of data.ini and added.dat, so a mixed
    // install shows up, for example as "new old \n".
    auto script = [](const std::string& version) {
        return "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"" + version +
               " $(cat data.ini) $(cat added.dat 2>/dev/null)\"\n";
    };
    std::set<std::string> seen;
    // Each run kills the helper one step later. The loop ends at the first run the helper finished
    // without being killed, so every step has been tried once.
    for (int killAt = 1; killAt < 100; ++killAt) {
        TempDir temp;
        fs::path folder = temp.path();
        WriteFileBytes(folder / "client", script("old"));
        fs::permissions(folder / "client", fs::perms(0755));
        WriteFileBytes(folder / "data.ini", "old");
        WriteFileBytes(folder / "client.uTMP", script("new"));
        WriteFileBytes(folder / "data.ini.uTMP", "new");
        WriteFileBytes(folder / "added.dat.uTMP", "added");
        std::vector<TManifestEntry> release;
        for (const char* name : {"client", "data.ini", "added.dat"})
            release.push_back({name, Sha256OfFile(folder / (std::string(name) + ".uTMP")).value()});
        std::string command = helper + " " + std::string(kManifestOption) +
                              WriteManifest(folder, release).value() + " " +
                              (folder / "client").string() + " +0 >/dev/null 2>&1";
        int status = std::system(
            ("TALVORO_UPGRADE_KILL_AT=" + std::to_string(killAt) + " " + command).c_str());
        // std::system runs the command through the shell, so a kill may show up either as a signal
        // or as the shell's exit status 128 + SIGKILL.
        bool killed = (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                      WEXITSTATUS(status) == 128 + SIGKILL;
        // Odd steps are finished by the client's recovery and even steps by starting the helper
        // again, so both paths are exercised at neighbouring steps.
        if (killAt % 2)
            RecoverInterruptedInstall(folder);  // as the client does when it starts
        else
            std::system(command.c_str());  // the helper started again
        std::string started = Output((folder / "client").string());
        EXPECT_TRUE(started == "old old \n" || started == "new new added\n")
            << "killed at step " << killAt << ": " << started;
        seen.insert(started);
        // Afterwards only the three release files may exist: no temporary, backup or journal file
        // is left.
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename();
            EXPECT_TRUE(name == "client" || name == "data.ini" || name == "added.dat")
                << "killed at step " << killAt << ": " << name;
        }
        if (!killed) break;
    }
    // With at least one run before and one after the point where the install commits, both "old
    // old" and "new new added" must have been seen.
    EXPECT_EQ(seen.size(), 2u);  // both outcomes occur
}

// A step that fails half-way through the renames (a file of the release that is no regular
// file by then) puts the replaced files back at once, and the next start finds nothing to
// finish.
TEST_F(PutFilesInPlaceTest, AnInstallFailingHalfWayLeavesTheOldVersionWhole) {
    // blocked.uTMP is a directory, so the install of "blocked" fails after lang.ini, which comes
    // first in the list, has already been replaced.
    WriteFileBytes(folder / "lang.ini.uTMP", "new ini");
    fs::create_directory(folder / "blocked.uTMP");
    WriteFileBytes(folder / "talvoro.uTMP", "new client");
    EXPECT_FALSE(InstallFiles(folder, {"lang.ini", "blocked", "talvoro"}, "talvoro"));
    // The state is checked right after the failure and again after a recovery, which must find
    // nothing left to undo.
    for (bool restarted : {false, true}) {
        if (restarted) RecoverInterruptedInstall(folder);
        EXPECT_EQ(ReadFileBytes(folder / "lang.ini"), "old ini") << restarted;
        EXPECT_EQ(ReadFileBytes(folder / "talvoro"), "old client") << restarted;
        EXPECT_FALSE(fs::exists(folder / "blocked")) << restarted;
        EXPECT_FALSE(fs::exists(folder / kJournalName)) << restarted;
    }
}

// A journal is the helper's own file, but one naming a file of another folder is refused as
// a whole: undoing it would delete or replace that file.
TEST_F(PutFilesInPlaceTest, AJournalNamingAFileOutsideTheFolderChangesNothing) {
    WriteFileBytes(temp.path() / "outside", "kept");
    WriteFileBytes(folder / "lang.ini.uTMP", "new ini");
    // The journal is well formed, but its entry naming "../outside" makes recovery drop it whole.
    // The outside file is kept and the journal is removed.
    WriteFileBytes(folder / kJournalName,
                   "talvoro-upgrade journal 1\nn ../outside\nr lang.ini\nend\n");
    RecoverInterruptedInstall(folder);
    EXPECT_EQ(ReadFileBytes(temp.path() / "outside"), "kept");
    EXPECT_FALSE(fs::exists(folder / kJournalName));
}

TEST(WaitUntilProgramEnded, ReturnsOnlyAfterTheProgramHasExited) {
    TempDir temp;
    fs::path program = temp.path() / "my app" / "client";
    fs::create_directories(program.parent_path());
    // The program is run from a folder whose name holds a blank. The expected log shows that it
    // writes "old" when it starts and "ended" once the "quit" file appears.
    fs::copy_file(fs::path(TALVORO_BIN_DIR) / "upgrade_stand_in", program);
    int pid = StartProgram(program, "");
    ASSERT_GT(pid, 0);
    // The test waits until the program has really started, so WaitUntilProgramEnded finds it
    // running.
    while (ReadFileBytes(program.parent_path() / "runs.log").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread quitter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WriteFileBytes(program.parent_path() / "quit", "");
    });
    WaitUntilProgramEnded(program);
    // "ended" in the log shows the wait returned only after the program had passed its exit step,
    // about 300 ms later.
    EXPECT_EQ(ReadFileBytes(program.parent_path() / "runs.log"), "old\nended\n");
    quitter.join();
    // The child started by StartProgram is reaped here so that no zombie outlives the test.
    waitpid(pid, nullptr, 0);

    WaitUntilProgramEnded(temp.path() / "absent");  // returns at once
}

// A client started while the helper replaces files would run half of each version; the
// helper waits for the instance lock and holds it until the files are in place.
TEST(RunHelper, InstallsOnlyOnceNoClientHoldsTheInstanceLock) {
    TempDir temp;
    const fs::path folder = temp.path();
    WriteFileBytes(folder / "client", "#!/bin/sh\n");
    WriteFileBytes(folder / "client.uTMP", "#!/bin/sh\n# new\n");
    fs::permissions(folder / "client", fs::perms(0755));
    const std::string manifest =
        WriteManifest(folder, {{"client", Sha256OfFile(folder / "client.uTMP").value()}}).value();
    // This is the instance lock the test expects the client to hold, a file under XDG_RUNTIME_DIR.
    const fs::path lock = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "Talvoro.lock";
    const fs::path release = folder / "release";
    // A background flock holds the lock until the "release" file exists. The trailing "&" makes
    // std::system return at once.
    const std::string holder = "flock " + lock.string() + " sh -c 'while [ ! -e " +
                               release.string() + " ]; do sleep 0.02; done' &";
    ASSERT_EQ(std::system(holder.c_str()), 0);
    // The test waits until a non-blocking flock fails, that is, until the background holder really
    // owns the lock.
    while (std::system(("flock -n " + lock.string() + " true").c_str()) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const std::string helper = std::string(TALVORO_BIN_DIR) + "/" + kInstalledHelperName + " " +
                               std::string(kManifestOption) + manifest + " " +
                               (folder / "client").string() + " +0 >/dev/null 2>&1";
    std::thread run([&] { std::system(helper.c_str()); });
    // Half a second later the helper must still be waiting: the client is unchanged and its
    // temporary file is still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ReadFileBytes(folder / "client"), "#!/bin/sh\n");
    EXPECT_TRUE(fs::exists(folder / "client.uTMP"));
    // Creating the file lets the holder exit, which frees the lock and lets the helper install.
    WriteFileBytes(release, "");
    run.join();
    EXPECT_EQ(ReadFileBytes(folder / "client"), "#!/bin/sh\n# new\n");
}

TEST(RunHelper, WithoutACommandSaysWhatItIsForAndEndsWithStatusTwo) {
    TempDir temp;
    fs::path said = temp.path() / "stderr";
    std::string helper = std::string(TALVORO_BIN_DIR) + "/" + kInstalledHelperName;
    // Both with no arguments and with "--help", the helper must exit with status 2 and print a
    // text on stderr that names what it is for.
    for (const char* args : {"", " --help"}) {
        int status = std::system((helper + args + " 2> " + said.string() + " >/dev/null").c_str());
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
        EXPECT_NE(ReadFileBytes(said).find("self-upgrading part"), std::string::npos) << args;
    }
}

}  // namespace
}  // namespace talvoro
