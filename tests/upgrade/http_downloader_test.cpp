#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "support/temp_dir.h"
#include "upgrade/http_downloader.h"
#include "upgrade/loopback_server.h"

namespace talvoro {
namespace {

using test::LoopbackServer;
using test::ReadFileBytes;
using test::RunUntil;
using test::TempDir;

const std::string kBody(10000, 'x');

// Records the engine's events in order and checks that each runs on the main thread.
struct Recorder {
    explicit Recorder(THttpDownloader& engine) {
        auto note = [this](const std::string& event) {
            if (QThread::currentThread() != qApp->thread()) offThread = true;
            events.push_back(event);
        };
        engine.OnHeaderInfo = [this, note](const THttpHeaderInfo& info, bool& go) {
            note("header");
            header = info;
            go = continueDownload;
        };
        engine.OnProgress = [this, note](const THttpProgress& p) {
            if (events.empty() || events.back() != "progress") note("progress");
            progress.push_back(p);
        };
        engine.OnDone = [this, note](const std::string&, const std::string* b, int64_t) {
            note("done");
            body = b ? *b : "<file>";
        };
        engine.OnDoneInterrupted = [note] { note("interrupted"); };
        engine.OnConnLost = [note](const std::string&, int64_t, int64_t) { note("connlost"); };
        engine.OnHTTPError = [this, note](int s, const std::string&) {
            note("httperror");
            status = s;
        };
        engine.OnHostUnreachable = [note] { note("unreachable"); };
        engine.OnAnyError = [note] { note("anyerror"); };
        engine.OnAborted = [note] { note("aborted"); };
    }
    bool Ended() const {
        for (const char* last :
             {"done", "interrupted", "connlost", "httperror", "unreachable", "aborted"})
            if (!events.empty() && events.back() == last) return true;
        return false;
    }

    std::vector<std::string> events;
    std::vector<THttpProgress> progress;
    THttpHeaderInfo header;
    std::string body;
    int status = 0;
    bool continueDownload = true;
    bool offThread = false;
};

using Events = std::vector<std::string>;

class HttpDownloaderTest : public testing::Test {
  protected:
    void SetUp() override {
        server.http.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
            res.set_header("Expires", "garbage");
            res.set_content(kBody, "application/octet-stream");
        });
        server.http.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 if (offset < kBody.size()) {
                                                     sink.write(kBody.data() + offset, 1000);
                                                 } else {
                                                     sink.done();
                                                 }
                                                 return true;
                                             });
        });
        server.http.Get("/short", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                kBody.size(), "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0) return false;  // closes the connection after half the body
                    sink.write(kBody.data(), kBody.size() / 2);
                    return true;
                });
        });
        server.http.Get("/protected", [this](const httplib::Request& req, httplib::Response& res) {
            authorizations.push_back(req.get_header_value("Authorization"));
            if (req.get_header_value("Authorization") == "Basic dXBkOnNlY3JldA==") {  // upd:secret
                res.set_content("granted", "text/plain");
            } else {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"Talvoro updates\"");
            }
        });
        server.http.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                kBody.size(), "text/plain", [this](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset == 0) return sink.write(kBody.data(), 100);
                    std::unique_lock lock(mutex);
                    // Far beyond any wait of a test: only the engine's own time-out or the
                    // end of the test ends this stall.
                    released.wait_for(lock, std::chrono::minutes(5), [this] { return release; });
                    return false;
                });
        });
        server.http.Get("/headers", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seen = req.headers;
            res.set_header("Set-Cookie", "session=abc");
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        server.Start();
    }
    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    }

    // Runs a read of `url` to its end.
    void Fetch(const std::string& url) {
        recorder.events.clear();
        engine.URL = url;
        ASSERT_TRUE(engine.Read());
        ASSERT_TRUE(RunUntil([&] { return recorder.Ended(); }));
        EXPECT_FALSE(recorder.offThread);
    }

    LoopbackServer server;
    THttpDownloader engine;
    Recorder recorder{engine};
    TempDir temp;
    std::vector<std::string> authorizations;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    httplib::Headers seen;
};

TEST_F(HttpDownloaderTest, FetchesIntoMemoryWithHeadersAndProgress) {
    engine.TransferBufferSize = 1024;
    Fetch(server.Url("/plain").substr(7));  // without "http://"
    EXPECT_EQ(recorder.events, (Events{"header", "progress", "done"}));
    EXPECT_EQ(recorder.body, kBody);
    EXPECT_EQ(recorder.header.ContentLength, 10000);
    EXPECT_EQ(recorder.header.LastModified.toSecsSinceEpoch(), 1445412480);
    EXPECT_FALSE(recorder.header.Expires.isValid());
    EXPECT_GT(recorder.progress.size(), 1u);
    EXPECT_EQ(recorder.progress.back().PercentDone, 100);
    EXPECT_EQ(recorder.progress.back().BytesTransferred, 10000);
    EXPECT_EQ(engine.Results().HTTPErrorCode, 200);
    EXPECT_TRUE(engine.Results().HTTPSuccess);
    EXPECT_FALSE(engine.Busy());
}

TEST_F(HttpDownloaderTest, WithoutContentLengthSizeIsZeroAndAnyLengthSucceeds) {
    for (bool toFile : {false, true}) {
        recorder.progress.clear();
        engine.OutputFileName = toFile ? (temp.path() / "out.uTMP").string() : "";
        Fetch(server.Url("/chunked"));
        EXPECT_EQ(recorder.events.back(), "done");
        EXPECT_EQ(recorder.header.ContentLength, 0);
        for (const auto& p : recorder.progress)
            EXPECT_EQ(p.PercentDone, 0);
        EXPECT_EQ(toFile ? ReadFileBytes(engine.OutputFileName) : recorder.body, kBody);
    }
}

TEST_F(HttpDownloaderTest, ShortBodyIsConnectionLostAndLeavesNoFile) {
    engine.OutputFileName = (temp.path() / "short.uTMP").string();
    Fetch(server.Url("/short"));
    EXPECT_EQ(recorder.events, (Events{"header", "progress", "anyerror", "connlost"}));
    EXPECT_FALSE(std::filesystem::exists(engine.OutputFileName));
}

TEST_F(HttpDownloaderTest, FailuresByStatus) {
    struct Case {
        std::string url;
        Events tail;
        int status;
    } cases[] = {
        {server.Url("/missing"), {"anyerror", "httperror"}, 404},
        {"http://127.0.0.1:1/nothing-listens", {"anyerror", "unreachable"}, -1},
        {"file://" + (temp.path() / "absent").string(), {"anyerror", "httperror"}, 404},
    };
    engine.OutputFileName = (temp.path() / "failed.uTMP").string();
    for (const auto& c : cases) {
        Fetch(c.url);
        Events tail(recorder.events.end() - 2, recorder.events.end());
        EXPECT_EQ(tail, c.tail) << c.url;
        EXPECT_EQ(engine.Results().HTTPErrorCode, c.status) << c.url;
        EXPECT_FALSE(std::filesystem::exists(engine.OutputFileName)) << c.url;
    }
}

TEST_F(HttpDownloaderTest, HeaderHandlerStopsTheTransfer) {
    recorder.continueDownload = false;
    engine.OutputFileName = (temp.path() / "stopped.uTMP").string();
    Fetch(server.Url("/plain"));
    EXPECT_EQ(recorder.events, (Events{"header", "interrupted"}));
    EXPECT_FALSE(std::filesystem::exists(engine.OutputFileName));
}

TEST_F(HttpDownloaderTest, PasswordRequestRetriesWithTheCredentials) {
    std::string realm;
    engine.OnPasswordRequest = [&](const std::string& r, bool& again) {
        realm = r;
        engine.HTTPUsername = "upd";
        engine.HTTPPassword = "secret";
        again = true;
    };
    Fetch(server.Url("/protected"));
    EXPECT_EQ(realm, "Talvoro updates");
    EXPECT_EQ(recorder.body, "granted");
    EXPECT_EQ(authorizations, (std::vector<std::string>{"", "Basic dXBkOnNlY3JldA=="}));

    engine.OnPasswordRequest = [](const std::string&, bool&) {};  // declined: the 401 stands
    engine.HTTPUsername.clear();
    Fetch(server.Url("/protected"));
    EXPECT_EQ(recorder.status, 401);
}

TEST_F(HttpDownloaderTest, ReadWhileBusyIsRefusedAndAbortIsSilentAndPrompt) {
    engine.OutputFileName = (temp.path() / "partial.uTMP").string();
    engine.URL = server.Url("/slow");
    ASSERT_TRUE(engine.Read());
    ASSERT_TRUE(RunUntil([&] { return !recorder.progress.empty(); }));
    EXPECT_TRUE(std::filesystem::exists(engine.OutputFileName));

    engine.URL = server.Url("/plain");
    EXPECT_FALSE(engine.Read());
    EXPECT_TRUE(engine.Busy());

    engine.Abort();
    EXPECT_FALSE(engine.Busy());
    EXPECT_EQ(recorder.events.back(), "aborted");
    EXPECT_FALSE(std::filesystem::exists(engine.OutputFileName));  // removed at once
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(recorder.events.back(), "aborted");  // no completion event follows

    engine.OutputFileName.clear();
    Fetch(server.Url("/plain"));  // the engine is usable again at once
    EXPECT_EQ(recorder.events.back(), "done");
}

TEST_F(HttpDownloaderTest, WaitThreadWaitsForTheEndOrTheTimeout) {
    bool expired = false;
    engine.OnWaitTimeoutExpired = [&] { expired = true; };
    engine.WaitThread = true;
    engine.URL = server.Url("/plain");
    EXPECT_TRUE(engine.Read());
    EXPECT_EQ(recorder.events.back(), "done");  // the events came during the wait

    recorder.events.clear();
    engine.WaitTimeout = 200;
    engine.URL = server.Url("/slow");
    EXPECT_FALSE(engine.Read());
    EXPECT_TRUE(expired);
    EXPECT_FALSE(engine.Busy());
    RunUntil([] { return false; }, 200);
    EXPECT_FALSE(recorder.Ended());  // no completion after the timeout
}

TEST_F(HttpDownloaderTest, ReceiveTimeoutEndsAStalledTransfer) {
    engine.Timeouts.ReceiveTimeout = 200;
    ASSERT_NO_FATAL_FAILURE(Fetch(server.Url("/slow")));
    EXPECT_EQ(recorder.events.back(), "connlost");
}

TEST_F(HttpDownloaderTest, RequestHeadersCacheBypassCookiesAndRange) {
    engine.UseCache = false;
    engine.Referer = "http://talvoro.test/";
    engine.AddHeaders = {"X-Client: talvoro"};
    Fetch(server.Url("/headers"));
    Fetch(server.Url("/headers"));
    EXPECT_EQ(recorder.body, "session=abc");  // the cookie of the first answer went back
    {
        std::lock_guard lock(mutex);
        const auto header = [&](const char* name) {
            const auto it = seen.find(name);
            return it == seen.end() ? std::string("(missing)") : it->second;
        };
        EXPECT_EQ(header("Pragma"), "no-cache");
        EXPECT_EQ(header("Cache-Control"), "no-cache");
        EXPECT_EQ(header("Referer"), "http://talvoro.test/");
        EXPECT_EQ(header("X-Client"), "talvoro");
        EXPECT_EQ(header("User-Agent"), engine.Agent);
        EXPECT_EQ(header("Accept"), "text/html, */*");
    }

    THttpDownloader noCookies;
    Recorder quiet(noCookies);
    noCookies.UseCookies = false;
    for (int i = 0; i < 2; ++i) {
        noCookies.URL = server.Url("/headers");
        ASSERT_TRUE(noCookies.Read());
        ASSERT_TRUE(RunUntil([&] { return !noCookies.Busy(); }));
    }
    EXPECT_EQ(quiet.body, "");

    engine.Range = {100, 199};
    Fetch(server.Url("/plain"));
    EXPECT_EQ(engine.Results().HTTPErrorCode, 206);
    EXPECT_EQ(recorder.body, kBody.substr(100, 100));
}

TEST_F(HttpDownloaderTest, FileUrlsAndProxy) {
    test::WriteFileBytes(temp.path() / "local file", kBody);
    engine.OutputFileName = (temp.path() / "copy.uTMP").string();
    Fetch("file://" + (temp.path() / "local%20file").string());
    EXPECT_EQ(recorder.events.back(), "done");
    EXPECT_EQ(ReadFileBytes(engine.OutputFileName), kBody);

    // Through a proxy: the loopback server plays the proxy and answers the absolute URL.
    server.http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        res.status = 200;
        res.set_content("proxied " + req.target, "text/plain");
    });
    engine.OutputFileName.clear();
    engine.Proxy.AccessType = atUseProxy;
    engine.Proxy.ProxyServer = "127.0.0.1";
    engine.Proxy.ProxyPort = server.port();
    engine.Proxy.ProxyBypass = "";
    Fetch("http://updates.talvoro.test/update/update.inf");
    EXPECT_EQ(recorder.body, "proxied http://updates.talvoro.test/update/update.inf");
}

TEST(ComputeProgress, PercentRateAndTimeLeft) {
    struct Case {
        int64_t transferred, size, elapsedMs;
        int percent;
        int64_t elapsed, left;
        double rate;
    } cases[] = {
        {10240, 40960, 5400, 25, 5, 15, 2.0},
        {2048, 0, 2000, 0, 2, 0, 1.0},    // unknown size
        {512, 1024, 300, 50, 0, 0, 0.5},  // under a second: kilobytes, not per second
        {1000, 3000, 1000, 33, 1, 2, 1000 / 1024.0},
    };
    for (const auto& c : cases) {
        THttpProgress p = ComputeProgress(c.transferred, c.size, c.elapsedMs);
        EXPECT_EQ(p.PercentDone, c.percent);
        EXPECT_EQ(p.ElapsedTime, c.elapsed);
        EXPECT_EQ(p.EstimatedTimeLeft, c.left);
        EXPECT_DOUBLE_EQ(p.TransferRate, c.rate);
    }
}

TEST(THttpDownloader, FileNameAndHostName) {
    THttpDownloader engine;
    engine.URL = "http://updates.talvoro.test:8081/update/talvoro";
    EXPECT_EQ(engine.FileName(), "talvoro");
    EXPECT_EQ(engine.HostName(), "updates.talvoro.test");
    engine.URL = "C:lang.ini";
    EXPECT_EQ(engine.FileName(), "lang.ini");
}

}  // namespace
}  // namespace talvoro
