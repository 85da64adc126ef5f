// CRegistryKey and CRegistryReader against the test prefix's real registry. Every test works in a
// key of its own below HKCU\Software, which goes again with everything in it; what a test checks
// it reads back with plain registry calls, not through the classes under test.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <optional>
#include <string>

#include "system/registry.h"
#include "tests/support/files.h"

namespace {

// "乗" is 0x81 0x5C in code page 936: its trail byte looks like "\".
const std::string kTrail5C = "\x81\x5C";

// A fresh key HKCU\Software\<unique name>, deleted with its subkeys when the object goes.
class ScratchKey {
public:
    // The key is made at once so tests can add subkeys and values below Path(); the handle is
    // closed straight away, as only the path is kept.
    ScratchKey() : path_("Software\\" + testsupport::UniqueName("zavo_reg")) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
            ERROR_SUCCESS)
            RegCloseKey(key);
    }
    // RegDeleteKeyA removes only a key without subkeys, so the tree deletion runs first. A
    // deletion of something already gone just fails, and nothing here checks the result.
    ~ScratchKey() {
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
    // Copies are refused because each copy would delete the same key when it goes.
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    const std::string& Path() const { return path_; }
    // Joins with one backslash, so Sub("a\\b") names a nested key two levels below the scratch
    // key.
    std::string Sub(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// Opens with KEY_READ, so a key whose rights deny reading counts as missing here. That is why the
// tests on locked keys probe with plain calls and leave existence to the class under test.
bool Exists(const std::string& path, HKEY root = HKEY_CURRENT_USER) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Every missing level of `path` is created in one call. An existing key is opened instead, so Make
// on it also returns true.
bool Make(const std::string& path, HKEY root = HKEY_CURRENT_USER) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

struct StoredValue {
    DWORD type = 0;
    std::string bytes;  // exactly as stored, terminator included
};

// The value must fit in 1024 bytes; a larger one fails the query and comes back as nullopt. `size`
// comes back as the stored byte count, so a value written by WriteValue as "yes" reads back as the
// 4 bytes "yes\0".
std::optional<StoredValue> ReadValue(const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    char buffer[1024] = {};
    DWORD size = sizeof buffer;
    StoredValue value;
    const LONG result =
        RegQueryValueExA(key, name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::nullopt;
    // Assigns by count rather than up to the first zero, so embedded zeros and a missing
    // terminator show in the comparison.
    value.bytes.assign(buffer, size);
    return value;
}

// Stores size()+1 bytes, so the terminator is part of the value: "before" becomes 7 bytes, which
// is why tests compare against std::string("before\0", 7).
bool WriteValue(const std::string& path, const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
    const LONG result = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// Gives a key a list of rights, and puts full rights back when it goes (so it can be deleted).
class ScopedKeyRights {
public:
    // `rights` is an SDDL string. "D:P(A;;KR;;;WD)" is a protected list that lets everyone only
    // read, and "D:P(D;;KA;;;WD)" denies everyone all access.
    ScopedKeyRights(const std::string& path, const char* rights) : path_(path) { applied_ = Apply(rights); }
    // The result is not kept. Each test declares this object after its ScratchKey, so it is
    // destroyed first and full rights are back before the tree deletion runs.
    ~ScopedKeyRights() { Apply("D:(A;;KA;;;WD)"); }
    bool Applied() const { return applied_; }

private:
    // Opens with WRITE_DAC alone and replaces only the DACL, leaving the owner as it is. The
    // descriptor from the conversion is freed on every path after the conversion succeeds.
    bool Apply(const char* rights) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(rights, SDDL_REVISION_1, &descriptor, nullptr))
            return false;
        HKEY key = nullptr;
        // The owner may always change a key's rights, even where the rights deny it all else.
        bool done = RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS;
        if (done) {
            done = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
            RegCloseKey(key);
        }
        LocalFree(descriptor);
        return done;
    }
    std::string path_;
    // Reflects only the constructor's Apply.
    bool applied_ = false;
};

// --- CRegistryKey ---------------------------------------------------------------------------

TEST(RegistryKey, AcceptsTheFourRootsOnly) {
    ScratchKey scratch;
    HKEY opened = nullptr;
    // A real open handle is a valid HKEY without being a predefined root, so it must be refused
    // like the others; it is closed after the loop.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, scratch.Path().c_str(), 0, KEY_READ, &opened));
    struct Case {
        const char* what;
        HKEY root;
        bool accepted;
    } cases[] = {
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, true},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, true},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, true},
        {"HKEY_USERS", HKEY_USERS, true},
        {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA, false},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG, false},
        {"HKEY_DYN_DATA", HKEY_DYN_DATA, false},
        {"null", nullptr, false},
        {"an opened key", opened, false},
    };
    for (const Case& c : cases) {
        CRegistryKey key;
        // Each case starts from HKEY_USERS rather than the default HKEY_CURRENT_USER, so a refused
        // root that silently fell back to the default would show as a wrong RootKey().
        ASSERT_TRUE(key.SetRootKey(HKEY_USERS));
        EXPECT_EQ(c.accepted, key.SetRootKey(c.root)) << c.what;
        EXPECT_EQ(c.accepted ? c.root : HKEY_USERS, key.RootKey()) << c.what << ": a refused root keeps the one before";
    }
    RegCloseKey(opened);
}

TEST(RegistryKey, StartsAndResetsToTheCurrentUserWithNoCurrentKey) {
    ScratchKey scratch;
    CRegistryKey key;
    EXPECT_EQ(HKEY_CURRENT_USER, key.RootKey());
    EXPECT_EQ("", key.CurrentPath());

    ASSERT_TRUE(key.CreateKey(scratch.Path()));
    // Both the path and the root are changed before Reset, so the checks after it show that Reset
    // undoes each one.
    ASSERT_TRUE(key.SetRootKey(HKEY_LOCAL_MACHINE));
    key.Reset();
    EXPECT_EQ(HKEY_CURRENT_USER, key.RootKey());
    EXPECT_EQ("", key.CurrentPath());
}

TEST(RegistryKey, KeyExistsUnderItsRootOrTheOneGiven) {
    ScratchKey scratch;
    ASSERT_TRUE(Make(scratch.Sub("here")));
    CRegistryKey key;
    EXPECT_TRUE(key.KeyExists(scratch.Sub("here")));
    EXPECT_FALSE(key.KeyExists(scratch.Sub("missing")));
    EXPECT_FALSE(key.KeyExists(scratch.Sub("here\\missing")));

    ASSERT_TRUE(key.SetRootKey(HKEY_LOCAL_MACHINE));
    // The root set at 594 is used when no root is given, and HKLM has no such scratch path.
    EXPECT_FALSE(key.KeyExists(scratch.Sub("here"))) << "looked for under HKLM";
    EXPECT_TRUE(key.KeyExists(scratch.Sub("here"), HKEY_CURRENT_USER));
    // Machine-wide keys answer too, though they are not ours to write.
    EXPECT_TRUE(key.KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
    // A zero byte would cut the path to the existing key before it.
    EXPECT_FALSE(key.KeyExists(scratch.Sub("here") + std::string(1, '\0') + "missing", HKEY_CURRENT_USER));
}

TEST(RegistryKey, CreateKeyMakesTheKeyCurrentAndAcceptsAnExistingOne) {
    ScratchKey scratch;
    CRegistryKey key;
    // "a" does not exist yet, so CreateKey must make two levels. The second level, "b乗c", holds a
    // 0x5C trail byte in the middle of a name.
    const std::string nested = scratch.Sub("a\\b" + kTrail5C + "c");
    ASSERT_TRUE(key.CreateKey(nested));
    EXPECT_TRUE(Exists(nested));
    EXPECT_TRUE(Exists(scratch.Sub("a\\b" + kTrail5C + "c"))) << "the trail byte 0x5C is no separator";
    EXPECT_EQ(nested, key.CurrentPath());

    // A second installation of the same product: the key is there already.
    ASSERT_TRUE(WriteValue(nested, "kept", "yes"));
    // Moving to another key first shows that the current path is taken from the second CreateKey
    // and is not left over from the first.
    ASSERT_TRUE(key.CreateKey(scratch.Path()));
    ASSERT_TRUE(key.CreateKey(nested));
    EXPECT_EQ(nested, key.CurrentPath());
    ASSERT_TRUE(ReadValue(nested, "kept").has_value()) << "opening an existing key changes nothing in it";

    // A key name over the registry's 255-character limit cannot be made.
    EXPECT_FALSE(key.CreateKey(scratch.Sub(std::string(300, 'k'))));
    EXPECT_EQ(nested, key.CurrentPath()) << "a failed creation keeps the current key";
}

TEST(RegistryKey, SetKeyOpensCreatesOrClears) {
    ScratchKey scratch;
    ASSERT_TRUE(Make(scratch.Sub("old")));
    CRegistryKey key;

    EXPECT_TRUE(key.SetKey(scratch.Sub("old"), false));
    EXPECT_EQ(scratch.Sub("old"), key.CurrentPath());

    // A refused open must neither create the key nor move the current path.
    EXPECT_FALSE(key.SetKey(scratch.Sub("new"), false)) << "without create, the key must exist";
    EXPECT_FALSE(Exists(scratch.Sub("new")));
    EXPECT_EQ(scratch.Sub("old"), key.CurrentPath());

    EXPECT_TRUE(key.SetKey(scratch.Sub("new"), true));
    EXPECT_TRUE(Exists(scratch.Sub("new")));
    EXPECT_EQ(scratch.Sub("new"), key.CurrentPath());

    // An empty path clears the current key and succeeds, whether or not create is asked for.
    EXPECT_TRUE(key.SetKey("", false));
    EXPECT_EQ("", key.CurrentPath());
    ASSERT_TRUE(key.SetKey(scratch.Sub("new"), false));
    EXPECT_TRUE(key.SetKey("", true));
    EXPECT_EQ("", key.CurrentPath()) << "an empty path creates nothing, with create as well";
}

TEST(RegistryKey, StringValuesUpTo254BytesAreWrittenAsTerminatedText) {
    ScratchKey scratch;
    CRegistryKey key;
    ASSERT_TRUE(key.SetKey(scratch.Path(), false));
    struct Case {
        const char* what;
        std::string value;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"Chinese text", "维尔莫拉" + kTrail5C + "安装"},
        {"an uninstaller path", "C:\\Program Files\\Velmora\\setup.exe"},
        {"the longest", std::string(254, 'v')},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(key.SetStringValue(c.what, c.value)) << c.what;
        const std::optional<StoredValue> stored = ReadValue(scratch.Path(), c.what);
        ASSERT_TRUE(stored.has_value()) << c.what;
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), stored->type) << c.what;
        // Compares raw bytes, so both a missing terminator and a doubled one would fail.
        EXPECT_EQ(c.value + std::string(1, '\0'), stored->bytes) << c.what << ": the terminator is part of the value";
    }

    // Writing again replaces the value.
    ASSERT_TRUE(key.SetStringValue("one byte", "y"));
    EXPECT_EQ(std::string("y\0", 2), ReadValue(scratch.Path(), "one byte")->bytes);
}

TEST(RegistryKey, LongerValuesAndHiddenZeroBytesAreRefusedAndTheOldValueStays) {
    ScratchKey scratch;
    CRegistryKey key;
    ASSERT_TRUE(key.SetKey(scratch.Path(), false));
    ASSERT_TRUE(WriteValue(scratch.Path(), "UninstallString", "before"));
    const std::string refused[] = {
        std::string(255, 'v'),
        std::string(300, 'v'),
        std::string("C:\\P\\setup.exe\0 more", 20),
    };
    for (const std::string& value : refused) {
        EXPECT_FALSE(key.SetStringValue("UninstallString", value)) << value.size() << " bytes";
        // The stored 7 bytes are checked after each refusal, so a refusal that had already
        // overwritten the value would show.
        EXPECT_EQ(std::string("before\0", 7), ReadValue(scratch.Path(), "UninstallString")->bytes) << value.size();
    }
    // Cut at its zero, the name would be "Uninstall", a different value.
    EXPECT_FALSE(key.SetStringValue(std::string("Uninstall\0String", 16), "x")) << "a name cut at its zero byte";
    EXPECT_EQ(std::string("before\0", 7), ReadValue(scratch.Path(), "UninstallString")->bytes);
}

TEST(RegistryKey, StringValuesGoIntoTheCurrentKeyOfTheRoot) {
    ScratchKey scratch;
    CRegistryKey key;
    ASSERT_TRUE(key.SetKey(scratch.Sub("gone"), true));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, scratch.Sub("gone").c_str()));
    // The write goes to the key that the root and current path name at the time of the call.
    // Deleting that key makes the write fail, and no key is created again.
    EXPECT_FALSE(key.SetStringValue("DisplayName", "x")) << "the current key was deleted meanwhile";
    EXPECT_FALSE(Exists(scratch.Sub("gone"))) << "writing a value creates no key";

    ASSERT_TRUE(key.SetKey(scratch.Path(), false));
    // The current path is kept when the root changes, so the same path is now looked up under
    // HKEY_USERS, where it does not exist.
    ASSERT_TRUE(key.SetRootKey(HKEY_USERS));
    EXPECT_FALSE(key.SetStringValue("DisplayName", "x")) << "the same path does not exist under HKEY_USERS";
    EXPECT_FALSE(ReadValue(scratch.Path(), "DisplayName").has_value());
}

TEST(RegistryKey, DeleteKeyTreatsAMissingKeyAsDeleted) {
    ScratchKey scratch;
    ASSERT_TRUE(Make(scratch.Sub("leaf")));
    ASSERT_TRUE(Make(scratch.Sub("parent\\child")));
    CRegistryKey key;

    // A missing key counts as deleted, so repeating an uninstall, or running one after manual
    // clean-up, succeeds.
    EXPECT_TRUE(key.DeleteKey(scratch.Sub("leaf")));
    EXPECT_FALSE(Exists(scratch.Sub("leaf")));
    EXPECT_TRUE(key.DeleteKey(scratch.Sub("leaf"))) << "removed by hand before the uninstall";
    EXPECT_TRUE(key.DeleteKey(scratch.Sub("never\\there")));

    // Only the named key goes: a key with subkeys stays, as the platform's deletion has it.
    EXPECT_FALSE(key.DeleteKey(scratch.Sub("parent")));
    EXPECT_TRUE(Exists(scratch.Sub("parent\\child")));

    // Deletion goes by this object's root.
    ASSERT_TRUE(key.SetRootKey(HKEY_USERS));
    // Success here shows only that the key is missing under HKEY_USERS; the HKCU key stays.
    EXPECT_TRUE(key.DeleteKey(scratch.Sub("parent\\child"))) << "not there under HKEY_USERS";
    EXPECT_TRUE(Exists(scratch.Sub("parent\\child")));
}

// A key the user may only read, or not open at all, is there all the same: asking for more than
// the question needs would make such a key look missing.
TEST(RegistryKey, AKeyTheUserMayNotOpenStillExists) {
    ScratchKey scratch;
    const std::string locked = scratch.Sub("locked");
    ASSERT_TRUE(Make(locked));
    CRegistryKey key;
    // The two rights are read-only for everyone and all access denied to everyone. ScopedKeyRights
    // restores full rights at the end of each iteration, before the next one applies its own.
    for (const char* rights : {"D:P(A;;KR;;;WD)", "D:P(D;;KA;;;WD)"}) {
        ScopedKeyRights limited(locked, rights);
        ASSERT_TRUE(limited.Applied()) << rights;
        HKEY probe = nullptr;
        ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_ALL_ACCESS, &probe))
            << rights << ": the rights must bite for the test to mean anything";
        // KeyExists must report the key even when every right on it is denied.
        EXPECT_TRUE(key.KeyExists(locked)) << rights;
    }
}

TEST(RegistryKey, DeleteKeyRefusesPathsThatWouldNameAnotherKey) {
    ScratchKey scratch;
    ASSERT_TRUE(Make(scratch.Sub("keep")));
    CRegistryKey key;
    // An empty path would name the root, and a path with a zero byte would be cut to "keep". Both
    // must be refused, and "keep" must survive.
    EXPECT_FALSE(key.DeleteKey("")) << "the root itself";
    EXPECT_FALSE(key.DeleteKey(scratch.Sub("keep") + std::string(1, '\0') + "x"));
    EXPECT_TRUE(Exists(scratch.Sub("keep")));
}

// --- CRegistryReader ------------------------------------------------------------------------

TEST(RegistryReader, OpensQueriesAndCloses) {
    ScratchKey scratch;
    ASSERT_TRUE(Make(scratch.Sub("first")));
    ASSERT_TRUE(Make(scratch.Sub("second")));
    ASSERT_TRUE(WriteValue(scratch.Sub("first"), "Which", "first"));
    ASSERT_TRUE(WriteValue(scratch.Sub("second"), "Which", "second"));

    CRegistryReader reader;
    char buffer[MAX_PATH] = {};
    DWORD size = sizeof buffer;
    // `size` is in and out: it holds the buffer size going in and the value's byte count coming
    // back, so it is reset before each query.
    EXPECT_EQ(ERROR_INVALID_HANDLE, reader.QueryValue(buffer, "Which", size)) << "nothing open yet";
    EXPECT_EQ(ERROR_SUCCESS, reader.Close()) << "nothing to close";

    EXPECT_EQ(ERROR_SUCCESS, reader.Open(HKEY_CURRENT_USER, scratch.Sub("first"), KEY_READ));
    size = sizeof buffer;
    ASSERT_EQ(ERROR_SUCCESS, reader.QueryValue(buffer, "Which", size));
    EXPECT_STREQ("first", buffer);
    // "first" has 5 characters plus the terminator.
    EXPECT_EQ(6u, size) << "the size comes back, terminator included";

    // A failed open keeps the key that was open.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, reader.Open(HKEY_CURRENT_USER, scratch.Sub("missing"), KEY_READ));
    size = sizeof buffer;
    ASSERT_EQ(ERROR_SUCCESS, reader.QueryValue(buffer, "Which", size));
    EXPECT_STREQ("first", buffer);

    EXPECT_EQ(ERROR_SUCCESS, reader.Open(HKEY_CURRENT_USER, scratch.Sub("second"), KEY_READ));
    size = sizeof buffer;
    ASSERT_EQ(ERROR_SUCCESS, reader.QueryValue(buffer, "Which", size));
    EXPECT_STREQ("second", buffer);

    size = sizeof buffer;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, reader.QueryValue(buffer, "Nothing", size));
    char small[3] = {};
    size = sizeof small;
    EXPECT_EQ(ERROR_MORE_DATA, reader.QueryValue(small, "Which", size));
    // "second" has 6 characters plus the terminator, which is more than the 3-byte buffer holds.
    EXPECT_EQ(7u, size) << "the size the value needs";

    EXPECT_EQ(ERROR_SUCCESS, reader.Close());
    size = sizeof buffer;
    EXPECT_EQ(ERROR_INVALID_HANDLE, reader.QueryValue(buffer, "Which", size)) << "closed";
}

// --- the install location's proposal ----------------------------------------------------------

TEST(ProgramFiles, ReadsTheFolderOfThePrefix) { EXPECT_EQ("C:\\Program Files", ReadProgramFilesDir()); }

// Points HKEY_LOCAL_MACHINE of this process at HKCU\<path> while the object lives.
class ScopedMachineKey {
public:
    // RegOverridePredefKey maps HKEY_LOCAL_MACHINE to the replacement handle for this process. If
    // the key cannot be opened, nothing is mapped and Overridden() stays false.
    explicit ScopedMachineKey(const std::string& path) {
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &replacement_) != ERROR_SUCCESS) return;
        overridden_ = RegOverridePredefKey(HKEY_LOCAL_MACHINE, replacement_) == ERROR_SUCCESS;
    }
    ~ScopedMachineKey() {
        // Passing nullptr restores the default mapping. This is done before the replacement
        // handle, which the mapping refers to, is closed.
        if (overridden_) RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (replacement_) RegCloseKey(replacement_);
    }
    ScopedMachineKey(const ScopedMachineKey&) = delete;
    ScopedMachineKey& operator=(const ScopedMachineKey&) = delete;
    bool Overridden() const { return overridden_; }

private:
    HKEY replacement_ = nullptr;
    bool overridden_ = false;
};

// Appended below a scratch key, this path makes HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion
// resolve, through the override, to
// HKCU\Software\<scratch>\SOFTWARE\Microsoft\Windows\CurrentVersion.
const char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// A user without administrative rights may read the machine's CurrentVersion key but not write
// it: the folder is still found. The machine key is played by a scratch key with those rights.
TEST(ProgramFiles, ReadWithReadRightsOnly) {
    ScratchKey machine;
    const std::string currentVersion = machine.Sub(kCurrentVersion);
    ASSERT_TRUE(Make(currentVersion));
    // The value ends in the trail byte 0x5C, so a read that trimmed a trailing "\" would drop half
    // of "乗".
    ASSERT_TRUE(WriteValue(currentVersion, "ProgramFilesDir", "E:\\程序" + kTrail5C));
    // Declared after `machine` and before `stand`, so destruction runs in this order: the override
    // is undone, full rights come back, then the tree is deleted.
    ScopedKeyRights readOnly(currentVersion, "D:P(A;;KR;;;WD)");
    ASSERT_TRUE(readOnly.Applied());
    HKEY probe = nullptr;
    ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_CURRENT_USER, currentVersion.c_str(), 0, KEY_ALL_ACCESS, &probe))
        << "the rights must bite for the test to mean anything";

    ScopedMachineKey stand(machine.Path());
    ASSERT_TRUE(stand.Overridden());
    EXPECT_EQ("E:\\程序" + kTrail5C, ReadProgramFilesDir());
}

// A value longer than the 260-byte buffer holds is no folder at all, never a cut one.
TEST(ProgramFiles, AValueThatDoesNotFitIsNoFolder) {
    struct Case {
        const char* what;
        std::string bytes;  // stored as REG_SZ, exactly these
        std::string expected;
    } cases[] = {
        {"ordinary", std::string("D:\\Apps\0", 8), "D:\\Apps"},
        {"258 bytes", std::string(258, 'p') + '\0', std::string(258, 'p')},
        {"260 bytes, stored without terminator", std::string(260, 'p'), ""},
        {"300 bytes", std::string(300, 'p') + '\0', ""},
        {"empty", std::string(1, '\0'), ""},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh scratch key and override. Both go at the end of the iteration,
        // the override first, so no value carries over into the next case.
        ScratchKey machine;
        const std::string currentVersion = machine.Sub(kCurrentVersion);
        ASSERT_TRUE(Make(currentVersion));
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, currentVersion.c_str(), 0, KEY_SET_VALUE, &key));
        const LONG written = RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(c.bytes.data()),
                                            static_cast<DWORD>(c.bytes.size()));
        RegCloseKey(key);
        ASSERT_EQ(ERROR_SUCCESS, written) << c.what;
        ScopedMachineKey stand(machine.Path());
        ASSERT_TRUE(stand.Overridden());
        EXPECT_EQ(c.expected, ReadProgramFilesDir()) << c.what;
    }
    // And no value at all.
    ScratchKey machine;
    ASSERT_TRUE(Make(machine.Sub(kCurrentVersion)));
    ScopedMachineKey stand(machine.Path());
    ASSERT_TRUE(stand.Overridden());
    EXPECT_EQ("", ReadProgramFilesDir());
}

TEST(ProgramFiles, ProposedInstallFolder) {
    struct Case {
        std::string programFiles, productName, expected;
    } cases[] = {
        {"C:\\Program Files", "Velmora", "C:\\Program Files\\Velmora"},
        {"C:\\Program Files", "维尔莫拉 2", "C:\\Program Files\\维尔莫拉 2"},
        {"", "Velmora", ""},
        {"D:\\", "Velmora", "D:\\Velmora"},
        {"D:\\软件" + kTrail5C, "Velmora", "D:\\软件" + kTrail5C + "\\Velmora"},
        {"C:\\Program Files", std::string(259 - 17, 'p'), "C:\\Program Files\\" + std::string(259 - 17, 'p')},
        {"C:\\Program Files", std::string(260 - 17, 'p'), ""},
    };
    for (const Case& c : cases) {
        // An empty Program Files folder proposes nothing, rather than a path starting with the
        // product name.
        EXPECT_EQ(c.expected, ProposedInstallFolder(c.programFiles, c.productName)) << c.programFiles << " | "
                                                                                      << c.productName;
    }
}

}  // namespace
