// The packer executable against product folders and inputs a publisher's machine can hold but
// the packer must not take: links, FIFOs, devices, sockets, unreadable files and folders, and an
// interrupt while it writes. Each refusal is one line naming the entry, exit code 1, and no
// output or temporary file. Runs the real zavo-pack (ZAVO_PACK_EXE) in a child process with a
// time limit, so a packer that hangs fails the test instead of stopping it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_files.h"
#include "packer/file_system.h"

namespace {

using hostfiles::Exists;
using hostfiles::ReadFile;
using hostfiles::TempDir;
using hostfiles::WriteFile;
namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::seconds(20);
constexpr uid_t kNobody = 65534;

struct Outcome {
    bool ended = false;  // false: still running at the time limit (then killed)
    int exitCode = -1;   // when it exited
    int signal = 0;      // when a signal ended it
    std::string errors;  // what it wrote to stderr
};

// A started child process whose stderr goes to a file.
class Child {
public:
    // Runs `body` in a forked child that ends with its result. Root drops to nobody first when
    // asked: root reads every file, so permission cases need someone else.
    Child(const std::string& errorsPath, bool asNobody, const std::function<int()>& body) : errorsPath_(errorsPath) {
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd >= 0) dup2(fd, 2);
            if (asNobody && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
            _exit(body());
        }
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }

    Outcome Wait() {
        Outcome outcome;
        if (pid_ < 0) return outcome;
        const auto until = std::chrono::steady_clock::now() + kLimit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                reaped_ = true;
                outcome.errors = ReadFile(errorsPath_);
                return outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reaped_ = true;
        outcome.ended = true;
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        outcome.errors = ReadFile(errorsPath_);
        return outcome;
    }

private:
    std::string errorsPath_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Starts the packer as a user at a terminal would: the signals a test sends are not ignored
// or blocked, whatever this test program inherited (a background job has SIGINT ignored).
int ExecPacker(const std::vector<std::string>& args) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> argv;
    std::string program = ZAVO_PACK_EXE;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    return 126;
}

// Names in `folder` that belong to the output: the file itself or a temporary one beside it.
std::vector<std::string> OutputLeftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("out.exe", 0) == 0) names.push_back(name);
    }
    return names;
}

// A package to pack: inputs in the test folder, the product below it, the output beside them.
// The folder is open to others, so a packer run as nobody can read it and write the output.
void MakePackage(const TempDir& d) {
    WriteFile(d / "setup.exe", "MZ stub");
    WriteFile(d / "package.ini", "[Strings]\r\nProductName=Demo\r\nProductID=demo\r\n");
    WriteFile(d / "ZURIZU-build.dll", "MZ module");
    WriteFile(d / "outside.txt", "a file outside the product");
    WriteFile(d / "product/app.exe", "MZ app");
    WriteFile(d / "product/docs/readme.txt", "read me");
    fs::permissions(d.path(), fs::perms::all);
}

std::vector<std::string> PackArgs(const TempDir& d) {
    return {"--stub", d / "setup.exe", "--description", d / "package.ini", "--module", d / "ZURIZU-build.dll",
            "--product", d / "product", "--output", d / "out.exe", "--quiet", "--time", "0"};
}

class HostileInputTest : public ::testing::Test {
protected:
    void SetUp() override { MakePackage(dir); }
    std::vector<std::string> Args() const { return PackArgs(dir); }

    TempDir dir;
};

TEST_F(HostileInputTest, EntriesThatAreNoPlainFileAreRefusedByName) {
    struct Case {
        const char* what;
        std::function<bool(TempDir&)> arrange;  // false: the case cannot be made on this machine
        std::string entry;                      // below the product folder, named in the message
        std::vector<std::string> messageParts;
        bool asNobody = false;
        bool needsDevices = false;  // mknod may be refused in a container
    };
    const std::vector<Case> cases = {
        {"link to a file outside",
         [](TempDir& d) { return symlink((d / "outside.txt").c_str(), (d / "product/docs/out.txt").c_str()) == 0; },
         "docs/out.txt", {"symbolic link", "outside.txt", "outside the product folder"}},
        {"relative link to a system file",
         [](TempDir& d) { return symlink("../../../../../../../../etc/passwd", (d / "product/passwd").c_str()) == 0; },
         "passwd", {"symbolic link", "outside the product folder"}},
        {"link to the folder above the product",
         [](TempDir& d) { return symlink("..", (d / "product/up").c_str()) == 0; }, "up",
         {"symbolic link", "outside the product folder"}},
        {"link inside the product",
         [](TempDir& d) { return symlink("app.exe", (d / "product/copy.exe").c_str()) == 0; }, "copy.exe",
         {"symbolic link", "inside the product folder", "put a copy there instead"}},
        {"link back to the product folder (a walk that would never end)",
         [](TempDir& d) { return symlink("..", (d / "product/docs/again").c_str()) == 0; }, "docs/again",
         {"symbolic link", "inside the product folder"}},
        {"link loop",
         [](TempDir& d) {
             return symlink("loop-b", (d / "product/loop-a").c_str()) == 0 &&
                    symlink("loop-a", (d / "product/loop-b").c_str()) == 0;
         },
         "loop-a", {"symbolic link", "loops back on itself"}},
        {"broken link", [](TempDir& d) { return symlink("gone.txt", (d / "product/broken.txt").c_str()) == 0; },
         "broken.txt", {"symbolic link", "does not exist"}},
        {"FIFO", [](TempDir& d) { return mkfifo((d / "product/docs/pipe").c_str(), 0666) == 0; }, "docs/pipe",
         {"FIFO", "not a file or folder"}},
        {"character device",
         [](TempDir& d) { return mknod((d / "product/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, "null",
         {"character device"}, false, true},
        {"socket",
         [](TempDir& d) {
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = d / "product/sock";
             if (s < 0 || path.size() >= sizeof address.sun_path) return false;
             std::strcpy(address.sun_path, path.c_str());
             const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             close(s);
             return bound;
         },
         "sock", {"socket"}},
        {"unreadable file",
         [](TempDir& d) { return chmod((d / "product/docs/readme.txt").c_str(), 0) == 0; }, "docs/readme.txt",
         {"cannot read", "Permission denied"}, true},
        {"folder that cannot be listed",
         [](TempDir& d) { return chmod((d / "product/docs").c_str(), 0111) == 0; }, "docs",
         {"cannot list the folder", "Permission denied"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        MakePackage(d);
        if (!c.arrange(d)) {
            if (c.needsDevices && errno == EPERM) {
                std::printf("[ note ] %s: not allowed to make one here\n", c.what);
                continue;
            }
            ADD_FAILURE() << "cannot make the case: " << std::strerror(errno);
            continue;
        }
        Child packer(d / "errors.txt", c.asNobody, [&] { return ExecPacker(PackArgs(d)); });
        const Outcome outcome = packer.Wait();
        std::error_code ignored;  // let the clean-up into the folder that could not be listed
        fs::permissions(d / "product/docs", fs::perms::owner_all, fs::perm_options::add, ignored);
        ASSERT_TRUE(outcome.ended) << "the packer did not end within the time limit";
        EXPECT_EQ(1, outcome.exitCode) << outcome.errors;
        EXPECT_EQ(0u, outcome.errors.find("zavo-pack: ")) << outcome.errors;
        EXPECT_NE(std::string::npos, outcome.errors.find("\"" + (d / "product/" + c.entry) + "\"")) << outcome.errors;
        for (const std::string& part : c.messageParts)
            EXPECT_NE(std::string::npos, outcome.errors.find(part)) << part << " in: " << outcome.errors;
        EXPECT_EQ(1, std::count(outcome.errors.begin(), outcome.errors.end(), '\n')) << outcome.errors;
        EXPECT_EQ(std::vector<std::string>{}, OutputLeftovers(d.path()));
    }
}

TEST_F(HostileInputTest, InputsNamedOnTheCommandLineMustBeRegularFiles) {
    // A link the publisher names is followed; a FIFO or device in its place is refused unopened.
    // The output is replaced by a rename: only a regular file may stand in its place.
    ASSERT_EQ(0, mkfifo((dir / "fifo.ini").c_str(), 0666));
    ASSERT_EQ(0, symlink((dir / "package.ini").c_str(), (dir / "linked.ini").c_str()));
    ASSERT_EQ(0, mkfifo((dir / "fifo.exe").c_str(), 0666));
    fs::create_directories(dir / "folder.exe");
    struct Case {
        const char* what;
        std::string option, value;
        int exitCode;
        const char* messagePart;
    } cases[] = {
        {"description is a FIFO", "--description", dir / "fifo.ini", 1, "FIFO"},
        {"stub is a FIFO", "--stub", dir / "fifo.ini", 1, "FIFO"},
        {"module is a device", "--module", "/dev/zero", 1, "character device"},
        {"description through a link", "--description", dir / "linked.ini", 0, ""},
        {"output is a FIFO", "--output", dir / "fifo.exe", 1, "is a FIFO (named pipe), not a file it could replace"},
        {"output is a folder", "--output", dir / "folder.exe", 1, "is a folder, not a file it could replace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = Args();
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == c.option) args[i + 1] = c.value;
        Child packer(dir / "errors.txt", false, [&] { return ExecPacker(args); });
        const Outcome outcome = packer.Wait();
        ASSERT_TRUE(outcome.ended) << "the packer did not end within the time limit";
        EXPECT_EQ(c.exitCode, outcome.exitCode) << outcome.errors;
        EXPECT_NE(std::string::npos, outcome.errors.find(c.messagePart)) << outcome.errors;
        EXPECT_EQ(c.exitCode == 0 ? std::vector<std::string>{"out.exe"} : std::vector<std::string>{},
                  OutputLeftovers(dir.path()));
        fs::remove(dir / "out.exe");
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.exe"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.exe"));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".partial-")) << e.path();
}

TEST(InputFile, RefusesWhatIsNoRegularFileWithoutWaitingOnIt) {
    // Straight to the open, without the walk's check by name first: what a FIFO or device swapped
    // in after that check meets.
    TempDir d;
    WriteFile(d / "plain.txt", "plain");
    ASSERT_EQ(0, mkfifo((d / "pipe").c_str(), 0666));
    ASSERT_EQ(0, symlink("plain.txt", (d / "link.txt").c_str()));
    fs::create_directories(d / "folder");
    struct Case {
        std::string path;
        bool followLinks;
        const char* messagePart;  // empty: read
    } cases[] = {
        {d / "plain.txt", false, ""},
        {d / "link.txt", true, ""},
        {d / "link.txt", false, "symbolic link"},
        {d / "pipe", true, "FIFO"},
        {d / "pipe", false, "FIFO"},
        {"/dev/zero", true, "character device"},
        {d / "folder", true, "folder"},
        {d / "missing", true, "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.followLinks ? " (links followed)" : ""));
        // In a child with a time limit: a blocking open would hang the whole test program.
        Child reader(d / "errors.txt", false, [&] {
            std::string content, error;
            const bool read = packer::ReadWholeFile(c.path, c.followLinks, content, error);
            std::fputs(read ? content.c_str() : error.c_str(), stderr);
            return read ? 0 : 1;
        });
        const Outcome outcome = reader.Wait();
        ASSERT_TRUE(outcome.ended) << "reading did not end within the time limit";
        if (*c.messagePart == '\0') {
            EXPECT_EQ(0, outcome.exitCode);
            EXPECT_EQ("plain", outcome.errors);
        } else {
            EXPECT_EQ(1, outcome.exitCode);
            EXPECT_EQ(0u, outcome.errors.find("cannot read \"" + c.path + "\": ")) << outcome.errors;
            EXPECT_NE(std::string::npos, outcome.errors.find(c.messagePart)) << outcome.errors;
        }
    }
}

TEST_F(HostileInputTest, InterruptWhileWritingLeavesNoOutputAndNoTemporaryFile) {
    // The packer holds (test hook) with the whole output written to its temporary file, still
    // open, just before the rename; the signal comes then. An older setup of the same name must
    // come through untouched.
    struct Case {
        const char* what;
        int signal;  // 0: let it go on
        bool olderOutput;
    } cases[] = {
        {"SIGINT", SIGINT, false},
        {"SIGTERM", SIGTERM, true},
        {"SIGHUP", SIGHUP, false},
        {"no signal: the hold alone changes nothing", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : OutputLeftovers(dir.path())) fs::remove(dir / name);
        if (c.olderOutput) WriteFile(dir / "out.exe", "older setup");
        const std::string hold = dir / "hold";
        Child packer(dir / "errors.txt", false, [&] {
            setenv("ZAVO_PACK_HOLD_BEFORE_RENAME", hold.c_str(), 1);
            return ExecPacker(Args());
        });
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (!Exists(hold) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(Exists(hold)) << "the packer never reached the rename: " << ReadFile(dir / "errors.txt");
        const std::string temporary = "out.exe.partial-" + std::to_string(packer.Pid());
        ASSERT_TRUE(Exists(dir / temporary));
        EXPECT_GT(fs::file_size(dir / temporary), 7u);

        if (c.signal) kill(packer.Pid(), c.signal);
        else fs::remove(hold);
        const Outcome outcome = packer.Wait();
        fs::remove(hold);
        ASSERT_TRUE(outcome.ended);
        if (c.signal) {
            EXPECT_EQ(c.signal, outcome.signal) << outcome.errors;  // ended by the signal, as the sender expects
            EXPECT_EQ(c.olderOutput ? std::vector<std::string>{"out.exe"} : std::vector<std::string>{},
                      OutputLeftovers(dir.path()));
            if (c.olderOutput) {
                EXPECT_EQ("older setup", ReadFile(dir / "out.exe"));
            }
        } else {
            EXPECT_EQ(0, outcome.exitCode) << outcome.errors;
            EXPECT_EQ(std::vector<std::string>{"out.exe"}, OutputLeftovers(dir.path()));
            EXPECT_EQ(0u, ReadFile(dir / "out.exe").find("MZ stub"));
        }
    }
}

}  // namespace
