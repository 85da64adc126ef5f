// The pack file reader and the chooser dialog on its real template: what a pack file turns into,
// and what the list shows.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "packchooser/pack_dialog.h"
#include "packchooser/pack_info.h"
#include "payload/package_settings.h"
#include "tests/support/files.h"

namespace {

// Every test here points the process-wide theSettings.stagingFolder at its own scratch folder,
// because GetApplication joins an item's application onto that folder. TearDown puts the old value
// back so later tests see what they expect.
class PackInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty scratch path would put the staging folder and every written pack file relative
        // to the current directory, so the test stops here.
        ASSERT_FALSE(scratch_.Path().empty());
        savedStaging_ = theSettings.stagingFolder;
        theSettings.stagingFolder = scratch_.Path();
    }
    void TearDown() override { theSettings.stagingFolder = savedStaging_; }

    // Every call writes the same file name, so a later Write replaces the earlier pack file at the
    // same path. The loop in NoItemsMeansNoChooser relies on this when it loads twice from one
    // path.
    std::string Write(const std::string& text) {
        const std::string path = scratch_.Path() + "_ZAVO_PACK_FILE.ini";
        EXPECT_TRUE(testsupport::WriteFileBytes(path, text));
        return path;
    }

    testsupport::ScratchFolder scratch_{"pack_info"};
    std::string savedStaging_;
};

// Items are read as item1..itemN for count=N, so item0 is never read. With count=2, item1 becomes
// Items()[0], and the absent item2 still gives an Items()[1] whose texts are all empty.
TEST_F(PackInfoTest, ItemsAreNumberedFromOneAndMissingKeysGiveEmptyTexts) {
    const std::string path = Write(
        "[pack_info]\r\ncount=2\r\n"
        "item0_name=never\r\nitem0_application=zero.exe\r\n"
        "item1_name=Alpha\r\nitem1_application=alpha\\setup.exe\r\nitem1_version=1.0\r\nitem1_description=first\r\n");
    CPackInfo info;
    ASSERT_TRUE(info.Load(path));
    ASSERT_EQ(2u, info.Items().size());
    EXPECT_EQ("Alpha", info.Items()[0].name);
    EXPECT_EQ("1.0", info.Items()[0].version);
    EXPECT_EQ("first", info.Items()[0].description);
    EXPECT_EQ(scratch_.Path() + "alpha\\setup.exe", info.GetApplication(0));
    const PackItem& second = info.Items()[1];
    EXPECT_TRUE(second.name.empty() && second.application.empty() && second.version.empty() && second.description.empty());
    // An item without its application names the staging folder itself, which cannot be started.
    EXPECT_EQ(scratch_.Path(), info.GetApplication(1));
    // An index outside 0..count-1, such as 2 or -1 here, gives an empty string rather than the
    // bare staging folder.
    EXPECT_EQ("", info.GetApplication(2));
    EXPECT_EQ("", info.GetApplication(-1));
}

// Load needs a positive decimal count under exactly the section pack_info. Every case fails and
// leaves Items() empty.
TEST_F(PackInfoTest, NoItemsMeansNoChooser) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"count 0", "[pack_info]\r\ncount=0\r\nitem1_name=a\r\n"},
        {"negative count", "[pack_info]\r\ncount=-3\r\nitem1_name=a\r\n"},
        {"count not a number", "[pack_info]\r\ncount=two\r\nitem1_name=a\r\n"},
        {"no count", "[pack_info]\r\nitem1_name=a\r\n"},
        {"other section", "[pack]\r\ncount=1\r\nitem1_name=a\r\n"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPackInfo info;
        // A loaded pack file first: a later Load that finds nothing must not keep its items.
        ASSERT_TRUE(info.Load(Write("[pack_info]\r\ncount=1\r\n")));
        EXPECT_FALSE(info.Load(Write(c.text)));
        EXPECT_TRUE(info.Items().empty());
    }
    // A fresh object also fails on an empty path, a missing file and a folder.
    CPackInfo info;
    EXPECT_FALSE(info.Load(""));
    EXPECT_FALSE(info.Load(scratch_.Path() + "missing.ini"));
    EXPECT_FALSE(info.Load(scratch_.Path()));  // a folder is no pack file
}

// One 600-byte value comes back as its first 511 bytes. A count of two billion yields exactly
// kMaxItems items, so this test assumes kMaxItems is below that count.
TEST_F(PackInfoTest, ValuesAreCutTo511BytesAndHugeCountsAreBounded) {
    const std::string longName(600, 'n');
    CPackInfo info;
    // A damaged count is read up to the cap, not two billion times.
    ASSERT_TRUE(info.Load(Write("[pack_info]\r\ncount=2000000000\r\nitem1_name=" + longName + "\r\n")));
    EXPECT_EQ(std::string(511, 'n'), info.Items()[0].name);
    EXPECT_EQ(static_cast<std::size_t>(CPackInfo::kMaxItems), info.Items().size());
}

// FillList refuses a null list with false even when items are loaded.
TEST_F(PackInfoTest, FillListRefusesNoList) {
    CPackInfo info;
    ASSERT_TRUE(info.Load(Write("[pack_info]\r\ncount=1\r\n")));
    EXPECT_FALSE(info.FillList(nullptr));
}

// Runs the chooser on its template and looks at it once its initialisation is done.
class InspectedChooser : public CZAVOSetupPackDialog {
public:
    explicit InspectedChooser(std::function<void(InspectedChooser&)> inspect) : inspect_(std::move(inspect)) {}

protected:
    // The base initialisation runs first, so the columns and rows exist when inspect_ looks at
    // them. EndDialog(IDCANCEL) then makes DoModal return with no user input, which the test
    // checks against IDCANCEL.
    BOOL OnInitDialog() override {
        const BOOL result = CZAVOSetupPackDialog::OnInitDialog();
        inspect_(*this);
        EndDialog(IDCANCEL);
        return result;
    }

private:
    std::function<void(InspectedChooser&)> inspect_;
};

// The column text is read into a zeroed 64-byte buffer. If the message fails, the result is "",
// and a heading over 63 bytes comes back cut.
std::string ColumnHeading(CListCtrl& list, int column) {
    char text[64] = {};
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = sizeof text;
    list.SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
    return text;
}

// Rows keep the file's order, not name or description order: "Z first" comes before "A second".
// Each row's item data is its index into Items(), so a chosen row maps back to
// GetApplication(row).
TEST_F(PackInfoTest, ChooserListsTheItemsInFileOrderWithTheirPositions) {
    CPackInfo info;
    ASSERT_TRUE(info.Load(Write("[pack_info]\r\ncount=3\r\n"
                                "item1_name=\xD6\xD0\xCE\xC4\xB0\xE6\r\nitem1_version=2.1\r\nitem1_description=Z first\r\n"
                                "item2_name=Beta\r\nitem2_version=1.0\r\nitem2_description=A second\r\n"
                                "item3_name=Alpha\r\n")));
    bool inspected = false;
    InspectedChooser chooser([&](InspectedChooser& dialog) {
        inspected = true;
        CListCtrl& list = dialog.m_list;
        EXPECT_EQ(static_cast<DWORD>(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT),
                  list.GetExtendedStyle() & (LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT));
        const char* headings[] = {"\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6", "\xB0\xE6\xB1\xBE", "\xC3\xE8\xCA\xF6"};
        const int widths[] = {150, 50, 230};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(headings[c], ColumnHeading(list, c));
            EXPECT_EQ(widths[c], list.GetColumnWidth(c));
        }
        ASSERT_EQ(3, list.GetItemCount());
        const char* names[] = {"\xD6\xD0\xCE\xC4\xB0\xE6", "Beta", "Alpha"};
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(names[row], list.GetItemText(row, 0));
            EXPECT_EQ(static_cast<DWORD_PTR>(row), list.GetItemData(row));
        }
        EXPECT_EQ("2.1", list.GetItemText(0, 1));
        EXPECT_EQ("A second", list.GetItemText(1, 2));
        // item3 gives no version, so its version cell is empty.
        EXPECT_EQ("", list.GetItemText(2, 1));
        EXPECT_FALSE(dialog.m_titleButton.IsWindowEnabled());
    });
    // OnInitDialog fills the list from m_packInfo, so it is set before DoModal.
    chooser.m_packInfo = &info;
    EXPECT_EQ(IDCANCEL, chooser.DoModal());
    // This catches a check lambda that never ran, which would otherwise pass with all its
    // expectations skipped.
    EXPECT_TRUE(inspected);
}

}  // namespace
