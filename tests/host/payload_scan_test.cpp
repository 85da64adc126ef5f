// The payload scanner on crafted blocks: where records start and end, and which records are
// refused as damaged or unsafe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/payload_scan.h"

namespace {

using payload::RecordStatus;

const std::string kMarker = payload::BuildMarker();

std::string Record(const std::string& name, const std::string& content, std::uint64_t base = 0) {
    unsigned char times[24];
    payload::PutU64(times, base + 1);
    payload::PutU64(times + 8, base + 2);
    payload::PutU64(times + 16, base + 3);
    return kMarker + std::string(reinterpret_cast<char*>(times), 24) + name + std::string(1, '\0') + content;
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Name and content of every record, "<damaged>" for one that does not parse.
std::vector<std::pair<std::string, std::string>> Parse(const std::string& block) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& span : payload::ListRecords(Bytes(block), Bytes(block) + block.size())) {
        payload::RecordView view;
        if (payload::ParseRecord(span.header, span.end, view) != RecordStatus::kOk) {
            out.emplace_back("<damaged>", "");
            continue;
        }
        EXPECT_GE(view.content, span.header);
        EXPECT_LE(view.contentEnd, Bytes(block) + block.size());
        out.emplace_back(view.name, std::string(reinterpret_cast<const char*>(view.content),
                                                static_cast<std::size_t>(view.contentEnd - view.content)));
    }
    return out;
}

using Records = std::vector<std::pair<std::string, std::string>>;

TEST(PayloadScan, MarkerIsTheReversedGuidText) {
    EXPECT_EQ("}AAC0846153DB-2518-e414-E395-67006A85{", kMarker);
    EXPECT_EQ(38u, kMarker.size());
}

TEST(PayloadScan, SplitsRecordsAtMarkers) {
    struct Case {
        const char* what;
        std::string block;
        Records expected;
    } cases[] = {
        {"no marker", "MZ image only", {}},
        {"image, two records", "MZ\x90image" + Record("a_ZIP", "AAA") + Record("setup.ini", "[Strings]"),
         {{"a_ZIP", "AAA"}, {"setup.ini", "[Strings]"}}},
        {"empty content", Record("empty.txt", "") + Record("last", "x"), {{"empty.txt", ""}, {"last", "x"}}},
        {"last record up to the last byte", Record("last", std::string("a\0b\0", 4)),
         {{"last", std::string("a\0b\0", 4)}}},
        // The content's final "}" is also the marker's first byte: the next record is still found.
        {"content ends in }", Record("a", "x}") + Record("b", "y"), {{"a", "x}"}, {"b", "y"}}},
        {"content ends in a marker prefix", Record("a", "x" + kMarker.substr(0, 37)) + Record("b", "y"),
         {{"a", "x" + kMarker.substr(0, 37)}, {"b", "y"}}},
        {"content is many }", Record("a", "}}}}") + Record("b", "}"), {{"a", "}}}}"}, {"b", "}"}}},
        // A marker with nothing behind it opens no record; its bytes stay the last content.
        {"marker at the very end", Record("a", "x") + kMarker, {{"a", "x" + kMarker}}},
        {"marker plus one byte at the end", Record("a", "x") + kMarker + "z", {{"a", "x"}, {"<damaged>", ""}}},
        {"duplicate names stay separate records", Record("same", "1") + Record("same", "2"),
         {{"same", "1"}, {"same", "2"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, Parse(c.block)) << c.what;
}

TEST(PayloadScan, RecordTimesAreLittleEndianFileTimes) {
    const std::string block = Record("t", "", 0x0102030405060700ull);
    const auto spans = payload::ListRecords(Bytes(block), Bytes(block) + block.size());
    ASSERT_EQ(1u, spans.size());
    payload::RecordView view;
    ASSERT_EQ(RecordStatus::kOk, payload::ParseRecord(spans[0].header, spans[0].end, view));
    EXPECT_EQ(0x0102030405060701ull, view.times.creation);
    EXPECT_EQ(0x0102030405060702ull, view.times.lastAccess);
    EXPECT_EQ(0x0102030405060703ull, view.times.lastWrite);
    EXPECT_EQ(0x01, static_cast<unsigned char>(block[kMarker.size()]));  // low byte first
}

TEST(PayloadScan, DamagedRecordsAreReportedNotReadBeyond) {
    const std::string times(24, '\x11');
    struct Case {
        const char* what;
        std::string record;  // bytes after the marker
        RecordStatus status;
    } cases[] = {
        {"empty", "", RecordStatus::kShorterThanHeader},
        {"23 bytes of times", times.substr(1), RecordStatus::kShorterThanHeader},
        {"times, no name", times, RecordStatus::kNameUnterminated},
        {"name without zero byte", times + "name", RecordStatus::kNameUnterminated},
        {"empty name", times + std::string(1, '\0') + "content", RecordStatus::kNameNotBare},
        {"whole record", times + "n" + std::string(1, '\0'), RecordStatus::kOk},
    };
    for (const auto& c : cases) {
        // Copy into a block of exactly the record's size so a sanitizer sees any read beyond it.
        std::vector<unsigned char> exact(c.record.begin(), c.record.end());
        payload::RecordView view;
        EXPECT_EQ(c.status, payload::ParseRecord(exact.data(), exact.data() + exact.size(), view)) << c.what;
    }
    // The next marker cuts the name: the record is damaged and the following one survives.
    const std::string block = kMarker + times + "cut" + Record("next", "ok");
    EXPECT_EQ((Records{{"<damaged>", ""}, {"next", "ok"}}), Parse(block));
}

TEST(PayloadScan, OnlyBareNamesAreAccepted) {
    struct Case {
        std::string name;
        bool bare;
    } cases[] = {
        {"setup.ini", true},
        {"FFFFFXXXXX_ZIP", true},
        {"ZURIZU.dll", true},
        {"\xD6\xD0\xCE\xC4.txt", true},          // 中文.txt
        {"\x81\x5C", true},                       // 乗: trail byte 0x5C is no separator
        {"a\x81\x5C" "b.txt", true},
        {"..a", true},
        {"CONFIG.SYS", true},
        {"COM10", true},
        {"", false},
        {".", false},
        {"..", false},
        {"..\\escape.txt", false},
        {"sub\\file", false},
        {"sub/file", false},
        {"C:file", false},
        {"file:stream", false},
        {"\\\\server\\share", false},
        {"a*b", false},
        {"a?b", false},
        {"a|b", false},
        {"a<b", false},
        {"a\"b", false},
        {"tab\tname", false},
        {"trailing.", false},
        {"trailing ", false},
        {"...", false},
        {". .", false},
        {"con", false},
        {"NUL.txt", false},
        {"Com1", false},
        {"lpt9.log", false},
        {"AUX .x", false},
        {"CONOUT$", false},
        {"\x81", false},                          // lead byte cut short
        {"a\x81", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.bare, payload::IsBareName(c.name)) << "[" << c.name << "]";
}

TEST(PayloadScan, NameRulesFollowTheGivenCodePage) {
    // Under a single-byte code page 0x81 0x5C is two characters, the second a real "\".
    auto singleByte = [](unsigned char) { return false; };
    EXPECT_FALSE(payload::IsBareName("\x81\x5C", singleByte));
    EXPECT_TRUE(payload::IsBareName("\x81\x5C"));
}

TEST(PayloadScan, LargeBlockFindsEveryRecord) {
    // Many records with content full of near-markers: each one is still found exactly once.
    std::string block = "image";
    Records expected;
    for (int i = 0; i < 200; ++i) {
        const std::string content = std::string(static_cast<std::size_t>(i), '}') + kMarker.substr(0, i % 38);
        block += Record("f" + std::to_string(i), content);
        expected.emplace_back("f" + std::to_string(i), content);
    }
    EXPECT_EQ(expected, Parse(block));
}

}  // namespace
