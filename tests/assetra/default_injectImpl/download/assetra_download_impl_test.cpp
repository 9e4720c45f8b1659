// The default downloader against real servers on 127.0.0.1: nginx (TLS and
// plain, redirects, a rate-limited location) and the local service's file
// endpoint with its faults. Bodies are checked against curl's.
#include "assetra/default_injectImpl/download/assetra_download_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "assetra/core/model/assetra_error.h"
#include "assetra/default_injectImpl/download/assetra_download_token.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/config_service.h"
#include "tests/support/nginx_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/http_library_tsan_suppressions.h"

namespace {

namespace fs = std::filesystem;
using ka::testing::ConfigService;
using ka::testing::ConfigServiceOptions;
using ka::testing::DevFile;
using ka::testing::NginxServer;
using ka::testing::RandomBytes;
using ka::testing::ReadFile;
using ka::testing::TempDir;
using ka::testing::WriteFile;

// Bounds the waits, which return as soon as their condition holds. It has to stay below the
// one-minute stall of CancelEndsAStalledTransfer, or that test could pass by sitting the stall
// out.
constexpr auto kPromptly = std::chrono::seconds(20);
// Comes with code -1 whatever the cause: a closed port, a cut body, an output that cannot be
// opened. Where a cause is told apart, the log does it.
constexpr char kNoResponseText[] = "发送网络请求失败！请检查网络连接，或是否声明网络请求权限！";

// What one download reported.
class Outcome {
 public:
  // The function holds a bare pointer to this object, so an Outcome has to outlive its download.
  VANTDownloadProgress progress() {
    return [this](int done, int total) {
      std::lock_guard<std::mutex> lock(mutex_);
      progress_.emplace_back(done, total);
      cv_.notify_all();
    };
  }
  // Counts instead of setting a flag, so that a second report shows up as 2. Notifying with the
  // lock held matters for lifetime: a waiter cannot see the count and let its test destroy the
  // Outcome until notify_all has returned and the lock is released.
  VANTDownloadCompletion completion() {
    return [this](int code, std::shared_ptr<AssetraError> error) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++completions_;
      code_ = code;
      error_ = std::move(error);
      thread_ = std::this_thread::get_id();
      cv_.notify_all();
    };
  }
  // The predicate reads the stored count, so a completion that came before the wait, as with a
  // refused address, is not missed. False means the time ran out.
  bool WaitDone(std::chrono::milliseconds timeout = kPromptly) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return completions_ > 0; });
  }
  bool WaitProgress(std::chrono::milliseconds timeout = kPromptly) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return !progress_.empty(); });
  }
  int completions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return completions_;
  }
  int code() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return code_;
  }
  // "" for no error, else "<code> <description>".
  std::string error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) return "";
    // Checked on every read of an error, so a test that compares just the text covers the domain
    // too.
    EXPECT_EQ(error_->domain(), "com.assetra.error.downloader");
    return std::to_string(error_->code()) + " " + error_->localizedDescription();
  }
  std::thread::id thread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
  }
  std::vector<std::pair<int, int>> progressReports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int completions_ = 0;
  int code_ = 0;
  std::shared_ptr<AssetraError> error_;
  std::thread::id thread_;
  std::vector<std::pair<int, int>> progress_;
};

// Gives each test its own folders and downloader, and starts a server when a test asks for one.
// Members are destroyed in reverse order, so the servers go before the folders they serve from;
// keep files_ and out_ declared first.
class AssetraDownloadImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = assetra::testing::InstallCaptureLog();
    fs::create_directories(files_.path());
    WriteFile(Served("small.txt"), "hello from the package server\n");
    WriteFile(Served("empty.bin"), "");
    // An odd size, 3145745 bytes, so reading it through a buffer of even size ends with a short
    // piece.
    WriteFile(Served("big.bin"), RandomBytes(3 * 1024 * 1024 + 17, 1));
    WriteFile(Served("slow.bin"), RandomBytes(4 * 1024 * 1024, 2));
  }

  void TearDown() override {
    // Order matters: a transfer held by a stall could keep the network busy past the wait below.
    // That wait runs while the servers and folders still exist, so the last threads do not lose
    // them in mid-work.
    if (service_) service_->ReleaseStalls();
    EXPECT_TRUE(ka::testing::WaitForNetworkIdle()) << "download threads left behind";
  }

  std::string Served(const std::string& name) const { return files_.Join(name); }
  std::string Output(const std::string& name) const { return out_.Join(name); }

  NginxServer& Nginx() {
    if (!nginx_) {
      ka::testing::NginxOptions options;
      options.root = files_.path();
      nginx_ = std::make_unique<NginxServer>(options);
    }
    return *nginx_;
  }

  // Unlike Nginx(), which keeps its first server, every call builds a new service and drops the
  // one before, with its recorded requests. A reference from an earlier call is then dangling.
  ConfigService& Service(const std::string& certificate = "server") {
    const std::string config = files_.Join("service.json");
    ka::testing::WriteServiceConfig(config, ka::testing::SampleServiceConfig());
    ConfigServiceOptions options;
    options.config_path = config;
    options.files_dir = files_.path();
    // Port 0 asks the system for a free port. The new service is built before the assignment below
    // destroys the old one, so for a moment both exist and a fixed port could clash.
    options.http_ports = {0};
    options.certificate = certificate;
    service_ = std::make_unique<ConfigService>(options);
    return *service_;
  }

  // Downloads and waits for the completion.
  std::shared_ptr<VANTDownloadTaskProtocol> Fetch(const std::string& url, const std::string& path,
                                                  Outcome* outcome) {
    auto task = impl_->downloadWithUrl(url, path, VANTDownloadPriorityDefault,
                                       outcome->progress(), outcome->completion());
    EXPECT_TRUE(outcome->WaitDone()) << url;
    return task;
  }

  // curl's copy of the same address, trusting the same CA.
  std::string CurlBody(const std::string& url) {
    const std::string path = out_.Join("curl.out");
    const auto run =
        ka::testing::RunProgram({"curl", "-sS", "-L", "--cacert", DevFile("test_ca.pem"), "-o",
                                 path, url});
    EXPECT_EQ(run.exit_code, 0) << url;
    return ReadFile(path);
  }

  TempDir files_;
  TempDir out_;
  std::shared_ptr<assetra::testing::AssetraCaptureLog> log_;
  std::shared_ptr<AssetraDownloadImpl> impl_ = std::make_shared<AssetraDownloadImpl>();
  std::unique_ptr<NginxServer> nginx_;
  std::unique_ptr<ConfigService> service_;
};

// A refusal is complete before downloadWithUrl returns: a null task, one completion on the
// caller's thread, and nothing made on disk or on the network. Its code is 200 although it failed,
// so a caller has to look at the error and not at the code.
TEST_F(AssetraDownloadImplTest, RefusesAddressesOnTheCallingThread) {
  EXPECT_EQ(AssetraDownloadImpl::sharedInstance(), AssetraDownloadImpl::sharedInstance());
  EXPECT_EQ(impl_->networkStatus(), 10);
  // Refused in turn for the capitals in the scheme, a single character after "://", a blank in the
  // path, a length of 18 + 9000 = 9018 characters, and for being empty.
  const std::string cases[] = {
      "HTTPS://127.0.0.1/small.txt",
      "https://a",
      "https://127.0.0.1/a b",
      "https://127.0.0.1/" + std::string(9000, 'a'),
      "",
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url.substr(0, 40));
    Outcome outcome;
    const std::string path = Output("refused/file.bin");
    EXPECT_EQ(impl_->downloadWithUrl(url, path, VANTDownloadPriorityHigh, outcome.progress(),
                                     outcome.completion()),
              nullptr);
    EXPECT_EQ(outcome.completions(), 1);
    EXPECT_EQ(outcome.code(), 200);
    EXPECT_EQ(outcome.error(), "1000 invalid url");
    EXPECT_EQ(outcome.thread(), std::this_thread::get_id());
    // The missing folder shows that the address is checked before the output's folders are made.
    EXPECT_FALSE(fs::exists(Output("refused")));
    EXPECT_EQ(konfa::NetworkTasksInFlight(), 0);
  }
  // Without callbacks nothing is called at all.
  EXPECT_EQ(impl_->downloadWithUrl("ftp:/x", Output("x"), VANTDownloadPriorityDefault, nullptr,
                                   nullptr),
            nullptr);
}

TEST_F(AssetraDownloadImplTest, BodiesEqualCurlsCopies) {
  for (const std::string& base : {Nginx().HttpsBaseUrl(), Nginx().HttpBaseUrl()}) {
    for (const char* name : {"small.txt", "empty.bin", "big.bin"}) {
      const std::string url = base + "/" + name;
      SCOPED_TRACE(url);
      Outcome outcome;
      // The output's folders are made first.
      const std::string path = Output(std::string("nested/deeper/") + name);
      EXPECT_NE(Fetch(url, path, &outcome), nullptr);
      EXPECT_EQ(outcome.code(), 200);
      EXPECT_EQ(outcome.error(), "");
      EXPECT_NE(outcome.thread(), std::this_thread::get_id());
      const std::string body = ReadFile(path);
      EXPECT_EQ(body, CurlBody(url));
      EXPECT_EQ(body, ReadFile(Served(name)));
      // Exactly 0600 is expected, which keeps other users from reading the package. The mask with
      // perms::all, 0777, leaves set-id and sticky bits out of the comparison.
      EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      const auto reports = outcome.progressReports();
      if (!body.empty()) {
        ASSERT_FALSE(reports.empty());
        const int size = static_cast<int>(body.size());
        EXPECT_EQ(reports.back(), std::make_pair(size, size));
      }
    }
  }
  // A second download into the same path replaces the file.
  Outcome again;
  // The new body has 30 bytes and the file in place 3145745, so bytes left over from the old one
  // would show in the comparison.
  Fetch(Nginx().HttpsBaseUrl() + "/small.txt", Output("nested/deeper/big.bin"), &again);
  EXPECT_EQ(ReadFile(Output("nested/deeper/big.bin")), ReadFile(Served("small.txt")));
}

TEST_F(AssetraDownloadImplTest, RequestsThePathAndQueryItIsGiven) {
  ConfigService& service = Service();
  Outcome bare;
  Fetch(service.BaseUrl(), Output("bare"), &bare);  // no "/" after the host
  EXPECT_EQ(bare.code(), 404);
  Outcome query;
  Fetch(service.BaseUrl() + "/files/small.txt?x=1&y=two", Output("query"), &query);
  EXPECT_EQ(query.code(), 200);
  EXPECT_EQ(ReadFile(Output("query")), ReadFile(Served("small.txt")));
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"].asString(), "/");
  EXPECT_EQ(requests[1]["path"].asString(), "/files/small.txt?x=1&y=two");
  EXPECT_EQ(requests[1]["method"].asString(), "GET");
}

TEST_F(AssetraDownloadImplTest, FailuresLeaveNoFile) {
  ConfigService& service = Service();
  const int closed_port = 1;  // nothing listens there
  const std::string old_bytes = "an older download";
  // An HTTP error keeps its status as the code and puts status and reason in the text; a transfer
  // without a complete response gives -1 and the general text. The two bad ports pass the address
  // check, which is why they end with 1001 and not with "1000 invalid url": 70000 is above 65535,
  // and the 20-digit one does not even fit in 64 bits.
  const struct {
    const char* name;
    std::string url;
    int code;
    std::string error;
  } cases[] = {
      {"404", service.BaseUrl() + "/files/missing.zip", 404,
       "1001 Download Response.status = 404, response.reason = Not Found"},
      {"503", service.BaseUrl() + "/files/small.txt?fault=status:503", 503,
       "1001 Download Response.status = 503, response.reason = Service Unavailable"},
      {"closed port", "https://127.0.0.1:" + std::to_string(closed_port) + "/x", -1,
       std::string("1001 ") + kNoResponseText},
      {"port out of range", "https://127.0.0.1:70000/x", -1, std::string("1001 ") + kNoResponseText},
      {"port too long", "https://127.0.0.1:99999999999999999999/x", -1,
       std::string("1001 ") + kNoResponseText},
      {"truncated body", service.BaseUrl() + "/files/big.bin?fault=truncate", -1,
       std::string("1001 ") + kNoResponseText},
      {"reset", service.BaseUrl() + "/files/big.bin?fault=reset", -1,
       std::string("1001 ") + kNoResponseText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Output(std::string("failed_") + c.name);
    // Puts an older file in the way, so its absence afterwards proves a removal. It goes even when
    // no byte arrived, as with the closed port: after a failure the path holds nothing that could
    // be taken for the new download.
    WriteFile(path, old_bytes);
    log_->Clear();
    Outcome outcome;
    Fetch(c.url, path, &outcome);
    EXPECT_EQ(outcome.code(), c.code);
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_FALSE(fs::exists(path));
    const auto lines = log_->Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, 4);
    EXPECT_EQ(lines.back().function, "AssetraDownloadImpl::asyncComplete");
    EXPECT_EQ("1001 " + lines.back().message, c.error);
  }
}

TEST_F(AssetraDownloadImplTest, OutputPathThatIsAFolderFailsWithItsLine) {
  const std::string path = Output("a_folder");
  // Opening a folder for writing fails. The inner folder keeps it from being empty, so a plain
  // remove would fail on it too, and the check below shows that the cleanup takes no tree away.
  fs::create_directories(path + "/inside");
  Outcome outcome;
  Fetch(Nginx().HttpsBaseUrl() + "/small.txt", path, &outcome);
  EXPECT_EQ(outcome.code(), -1);
  EXPECT_EQ(outcome.error(), std::string("1001 ") + kNoResponseText);
  EXPECT_TRUE(fs::is_directory(path + "/inside"));
  EXPECT_TRUE(log_->Contains("Failed to open output file : " + path)) << log_->Text();
  bool logged_by_download = false;
  for (const auto& line : log_->Lines()) {
    logged_by_download |= line.function == "assetra::Downloader::Download" && line.level == 4;
  }
  EXPECT_TRUE(logged_by_download);
}

TEST_F(AssetraDownloadImplTest, FollowsRedirectsItCanTrust) {
  NginxServer& nginx = Nginx();
  ConfigService& service = Service();
  // Sets the limits of following: 20 hops pass and 21 are refused, and http may move up to https
  // but https may not move down to http, even within a chain. A refusal ends like a lost
  // connection, with -1 and no file, so the logged text tells which rule applied.
  const struct {
    const char* name;
    std::string url;
    bool followed;
    const char* logged;  // a line of the refusal
  } cases[] = {
      {"301, 302 and a relative 301", nginx.HttpsBaseUrl() + "/moved301/moved302/relative301/big.bin",
       true, nullptr},
      {"http to https", nginx.HttpBaseUrl() + "/moved302/to_https/big.bin", true, nullptr},
      {"20 relative hops", service.BaseUrl() + "/files/big.bin?fault=redirect_chain:20", true,
       nullptr},
      {"redirect with code", service.BaseUrl() + "/files/big.bin?fault=redirect:307", true, nullptr},
      {"https to http", nginx.HttpsBaseUrl() + "/to_http/big.bin?secret=1", false,
       "Refused redirect from https to http: 127.0.0.1 -> 127.0.0.1"},
      {"https to http in a chain", service.BaseUrl() + "/files/big.bin?fault=redirect_http", false,
       "Refused redirect from https to http"},
      {"21 hops", service.BaseUrl() + "/files/big.bin?fault=redirect_chain:21", false,
       "Too many redirects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    Outcome outcome;
    const std::string path = Output(std::string("redirected_") + c.name);
    Fetch(c.url, path, &outcome);
    if (c.followed) {
      EXPECT_EQ(outcome.code(), 200);
      EXPECT_EQ(ReadFile(path), ReadFile(Served("big.bin")));
    } else {
      EXPECT_EQ(outcome.code(), -1);
      EXPECT_FALSE(fs::exists(path));
      EXPECT_TRUE(log_->Contains(c.logged)) << log_->Text();
      // The refusal names just the hosts. The "https to http" case carries ?secret=1, which must
      // not reach the log, since a query can hold credentials.
      EXPECT_FALSE(log_->Contains("secret")) << log_->Text();
    }
  }
}

TEST_F(AssetraDownloadImplTest, RefusesServersItCannotVerify) {
  for (const char* certificate : {"untrusted_server", "wrong_host"}) {
    SCOPED_TRACE(certificate);
    ConfigService& service = Service(certificate);
    Outcome outcome;
    const std::string path = Output(certificate);
    Fetch(service.BaseUrl() + "/files/small.txt", path, &outcome);
    EXPECT_EQ(outcome.code(), -1);
    EXPECT_FALSE(fs::exists(path));
    // An empty record shows that the certificate is checked before the request is sent, so an
    // unverified server does not learn the path or query.
    EXPECT_TRUE(service.Requests().empty());
  }
}

TEST_F(AssetraDownloadImplTest, BodiesWithoutLengthReportTotalZero) {
  ConfigService& service = Service();
  for (const char* fault : {"no_length", "chunked", "slow_body"}) {
    SCOPED_TRACE(fault);
    Outcome outcome;
    const std::string path = Output(fault);
    Fetch(service.BaseUrl() + "/files/big.bin?fault=" + fault, path, &outcome);
    EXPECT_EQ(outcome.code(), 200);
    EXPECT_EQ(ReadFile(path), ReadFile(Served("big.bin")));
    const auto reports = outcome.progressReports();
    ASSERT_FALSE(reports.empty());
    const int size = static_cast<int>(ReadFile(Served("big.bin")).size());
    // slow_body is the contrast: its size is known, so its reports carry 3145745 as the total. For
    // the other two the total is 0, meaning unknown, while the done count still rises to 3145745.
    const int total = std::string(fault) == "slow_body" ? size : 0;
    for (const auto& report : reports) EXPECT_EQ(report.second, total);
    EXPECT_EQ(reports.back().first, size);
  }
}

TEST_F(AssetraDownloadImplTest, CancelReportsAtOnceAndRemovesThePartialFile) {
  Outcome outcome;
  const std::string path = Output("slow.bin");
  auto task = impl_->downloadWithUrl(Nginx().HttpsBaseUrl() + "/slow/slow.bin", path,
                                     VANTDownloadPriorityLow, outcome.progress(),
                                     outcome.completion());
  ASSERT_NE(task, nullptr);
  // Waits for a report, so that the cancel hits a transfer whose body is arriving.
  ASSERT_TRUE(outcome.WaitProgress());
  EXPECT_TRUE(task->cancel());
  // Reported before cancel returned, on this thread.
  EXPECT_EQ(outcome.completions(), 1);
  EXPECT_EQ(outcome.code(), 200);
  EXPECT_EQ(outcome.error(), "1003 cancel download");
  EXPECT_EQ(outcome.thread(), std::this_thread::get_id());
  EXPECT_FALSE(task->cancel());
  // The transfer stops long before the rate limit would let it finish.
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle(kPromptly));
  // Looked at after the network is idle, because cancel returns while the transfer may still be
  // running.
  EXPECT_FALSE(fs::exists(path));
  // Counted again here: the end of the transfer itself must not add a second report.
  EXPECT_EQ(outcome.completions(), 1);

  // A finished download cannot be cancelled, through its token or its owner.
  Outcome done;
  auto finished = Fetch(Nginx().HttpsBaseUrl() + "/small.txt", Output("done"), &done);
  EXPECT_FALSE(finished->cancel());
  EXPECT_FALSE(impl_->cancel(std::static_pointer_cast<AssetraDownloadToken>(finished)));
  EXPECT_EQ(done.completions(), 1);
  EXPECT_TRUE(fs::exists(Output("done")));
}

TEST_F(AssetraDownloadImplTest, CancelEndsAStalledTransfer) {
  ConfigService& service = Service();
  Outcome outcome;
  const std::string path = Output("stalled");
  auto task = impl_->downloadWithUrl(service.BaseUrl() + "/files/big.bin?fault=stall", path,
                                     VANTDownloadPriorityDefault, outcome.progress(),
                                     outcome.completion());
  // A stalled body may give no progress report, so the recorded request is the sign that the
  // transfer has reached the service.
  ASSERT_TRUE(service.WaitForRecords(1));
  EXPECT_TRUE(impl_->cancel(std::static_pointer_cast<AssetraDownloadToken>(task)));
  EXPECT_EQ(outcome.error(), "1003 cancel download");
  // The stall lasts a minute; the background stop ends the request now.
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle(kPromptly));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(outcome.completions(), 1);
}

// A file size limit holds for a whole process, so it is set in a child; here it would also hit
// other files the tests write. The caller gets the general text, and the failed write is named in
// the log.
TEST_F(AssetraDownloadImplTest, AFailedWriteStopsTheTransfer) {
  // The helper limits its own file size and ignores SIGXFSZ, so the
  // write fails with EFBIG.
  const auto run = ka::testing::RunProgram(
      {KA_WRITE_LIMIT_HELPER, "65536", "download", Nginx().HttpsBaseUrl() + "/big.bin",
       Output("limited.bin")});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("code -1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(std::string("error 1001 ") + kNoResponseText), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("log 4 assetra::Downloader::Download Failed to write output file : " +
                            Output("limited.bin")),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("file gone\n"), std::string::npos) << run.output;
}

TEST_F(AssetraDownloadImplTest, ManyTransfersAndCancelsReportOnceEach) {
  NginxServer& nginx = Nginx();
  constexpr int kDownloads = 24;
  // Held by pointer because an Outcome has a mutex and cannot move, and because the callbacks keep
  // its address.
  std::vector<std::unique_ptr<Outcome>> outcomes;
  // Sized up front, so the starters write to separate elements and need no lock: thread 1 fills 1,
  // 5, 9 and so on up to 21. Joining them makes the tokens visible to the cancellers.
  std::vector<std::shared_ptr<VANTDownloadTaskProtocol>> tasks(kDownloads);
  for (int i = 0; i < kDownloads; ++i) outcomes.push_back(std::make_unique<Outcome>());
  std::vector<std::thread> starters;
  for (int t = 0; t < 4; ++t) {
    starters.emplace_back([&, t] {
      for (int i = t; i < kDownloads; i += 4) {
        // A third of the downloads, 0, 3, 6 and so on up to 21, are rate limited, which leaves
        // something to cancel; the others may finish first.
        const std::string name = i % 3 == 0 ? "/slow/slow.bin" : (i % 3 == 1 ? "/big.bin" : "/small.txt");
        tasks[i] = impl_->downloadWithUrl(nginx.HttpsBaseUrl() + name,
                                          Output("many/" + std::to_string(i)),
                                          VANTDownloadPriorityDefault, outcomes[i]->progress(),
                                          outcomes[i]->completion());
      }
    });
  }
  for (auto& starter : starters) starter.join();
  std::atomic<int> cancelled{0};
  std::vector<std::thread> cancellers;
  for (int t = 0; t < 4; ++t) {
    cancellers.emplace_back([&, t] {
      for (int i = t; i < kDownloads; i += 2) {  // two threads race for each token
        // Counts just the calls that won. Two wins for one token, or a win without its report,
        // would make the sum differ from cancels_reported below.
        if (tasks[i % kDownloads]->cancel()) ++cancelled;
      }
    });
  }
  for (auto& canceller : cancellers) canceller.join();
  // The instance may go while its transfers run.
  impl_.reset();
  for (int i = 0; i < kDownloads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outcomes[i]->WaitDone());
  }
  // Idle first, counts second: a late extra completion could otherwise arrive after the check.
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle(kPromptly));
  int cancels_reported = 0;
  for (int i = 0; i < kDownloads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i]->completions(), 1);
    if (outcomes[i]->error() == "1003 cancel download") ++cancels_reported;
    EXPECT_TRUE(outcomes[i]->error().empty() || outcomes[i]->error() == "1003 cancel download");
  }
  EXPECT_EQ(cancels_reported, cancelled.load());
  // Keeps the equality above from being met by 0 and 0.
  EXPECT_GT(cancelled.load(), 0);
}

}  // namespace
