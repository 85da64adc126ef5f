// The payload scanner on crafted blocks: where records start and end, and which records are
// refused as damaged or unsafe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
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

// --- the streaming form against the whole-block functions ------------------------------------

namespace streaming {

// Every event as text; content pieces are joined, since where a piece ends depends on the window.
class EventLog : public payload::RecordHandler {
public:
    void BeginRecord(const payload::FileTimes& t, const std::string& name) override {
        text += "B:" + name + ":" + std::to_string(t.creation) + "," + std::to_string(t.lastAccess) + "," +
                std::to_string(t.lastWrite) + "|C:";
    }
    void RecordContent(const unsigned char* data, std::size_t size) override {
        if (size == 0) text += "<empty piece>";
        text.append(reinterpret_cast<const char*>(data), size);
    }
    void EndRecord() override { text += "|E|"; }
    void SkipRecord(RecordStatus why) override { text += "S" + std::to_string(static_cast<int>(why)) + "|"; }
    void MarkerPassed() override { text += "M|"; }
    std::string text;
};

// What the stream must report, from ListRecords and ParseRecord over the whole block.
std::string Expected(const std::string& block) {
    EventLog log;
    for (const auto& span : payload::ListRecords(Bytes(block), Bytes(block) + block.size())) {
        log.MarkerPassed();
        payload::RecordView view;
        const RecordStatus status = payload::ParseRecord(span.header, span.end, view);
        if (status != RecordStatus::kOk) {
            log.SkipRecord(status);
            continue;
        }
        log.BeginRecord(view.times, view.name);
        if (view.content != view.contentEnd)
            log.RecordContent(view.content, static_cast<std::size_t>(view.contentEnd - view.content));
        log.EndRecord();
    }
    return log.text;
}

// Feeds the block in pieces: `window` bytes each, or random sizes from 1 to 100 when it is 0.
std::string Streamed(const std::string& block, std::size_t window, std::mt19937& random) {
    EventLog log;
    payload::RecordStream stream(log);
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t piece = window ? window : std::uniform_int_distribution<std::size_t>(1, 100)(random);
        if (piece > block.size() - at) piece = block.size() - at;
        // Each piece in a buffer of its own size, so a sanitizer sees any read beyond it.
        std::vector<unsigned char> copy(block.begin() + at, block.begin() + at + piece);
        stream.Feed(copy.data(), copy.size());
        at += piece;
    }
    stream.Finish();
    EXPECT_EQ(block.size(), stream.Position());
    return log.text;
}

// A random payload of records good and bad, with content full of near-markers.
std::string RandomLayout(std::mt19937& random) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    auto bytes = [&](std::size_t n, const char* alphabet) {
        std::string s;
        const std::size_t size = std::strlen(alphabet);
        for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(static_cast<int>(size))];
        return s;
    };
    std::string block = pick(3) == 0 ? "" : bytes(pick(60), "MZ}\x01\x02");
    const int records = pick(8);
    for (int i = 0; i < records; ++i) {
        std::string name;
        switch (pick(8)) {
        case 0: name = ""; break;
        case 1: name = "bad\\name"; break;
        case 2: name = std::string(payload::kMaxNameSize + pick(3) - 1, 'n'); break;  // at, over the limit
        case 3: name = "}" + kMarker.substr(0, pick(38)); break;  // a near-marker in the name
        default: name = "f" + std::to_string(i) + bytes(pick(5), "ab}.\xB1\xED"); break;
        }
        std::string content;
        const int parts = pick(5);
        for (int p = 0; p < parts; ++p) {
            switch (pick(4)) {
            case 0: content += kMarker.substr(0, 1 + pick(37)); break;
            case 1: content += bytes(pick(40), "}}A\0x"); break;
            case 2: content += std::string(pick(3), '\0'); break;
            default: content += bytes(pick(200), "abcdefgh}{0123"); break;
            }
        }
        switch (pick(10)) {
        case 0: block += kMarker + std::string(pick(30), '\x11'); break;  // cut in the times
        case 1: block += kMarker + std::string(24, '\x22') + bytes(pick(20), "xy"); break;  // name runs on
        case 2: block += kMarker; break;  // empty record, or a marker flush with the end
        default: block += Record(name, content, static_cast<std::uint64_t>(i) << 40); break;
        }
    }
    if (pick(4) == 0) block += kMarker.substr(0, pick(39));  // the end: part of a marker, or all of it
    return block;
}

}  // namespace streaming

TEST(PayloadStream, GivesTheWholeBlockRecordsWhateverTheWindow) {
    std::mt19937 random(20240611);
    const std::size_t windows[] = {1, 2, 37, 38, 39, 0, 4096};
    for (int layout = 0; layout < 3000; ++layout) {
        const std::string block = streaming::RandomLayout(random);
        const std::string expected = streaming::Expected(block);
        for (std::size_t window : windows) {
            ASSERT_EQ(expected, streaming::Streamed(block, window, random))
                << "layout " << layout << ", window " << window << ", " << block.size() << " bytes";
        }
        // All of it in one piece, too.
        ASSERT_EQ(expected, streaming::Streamed(block, block.size() + 1, random)) << "layout " << layout;
    }
}

TEST(PayloadStream, NamesAtTheLimitAndBeyond) {
    const std::string times(24, '\x33');
    struct Case {
        std::size_t nameSize;
        bool terminated;
        RecordStatus status;
    } cases[] = {
        {payload::kMaxNameSize, true, RecordStatus::kOk},
        {payload::kMaxNameSize + 1, true, RecordStatus::kNameTooLong},
        {payload::kMaxNameSize, false, RecordStatus::kNameUnterminated},
        {payload::kMaxNameSize + 1, false, RecordStatus::kNameTooLong},
    };
    for (const auto& c : cases) {
        const std::string record = times + std::string(c.nameSize, 'n') + (c.terminated ? std::string(1, '\0') : "");
        std::vector<unsigned char> exact(record.begin(), record.end());
        payload::RecordView view;
        EXPECT_EQ(c.status, payload::ParseRecord(exact.data(), exact.data() + exact.size(), view))
            << c.nameSize << (c.terminated ? " terminated" : "");
    }
}

// Real size, against std::search: a 48 MiB image of random bytes with records at random places,
// their markers also right across the borders of the setup's 4 MiB windows, read as the setup
// reads it. Every record comes back whole and in order.
TEST(PayloadStream, LargeImageInSetupSizedWindows) {
    constexpr std::size_t kWindow = 4u << 20;
    std::mt19937 random(77);
    std::string block(48u << 20, '\0');
    for (char& c : block) c = static_cast<char>(random() % 200 == 0 ? '}' : random() & 0xFF);
    // Record starts: ten at the window borders (the marker cut after its 1st, 2nd, ... byte, or
    // ending right at the border, or starting there), the rest random.
    std::vector<std::size_t> starts;
    const std::size_t before[] = {0, 1, 2, 19, 36, 37, 38, 39, 100, 200};
    for (std::size_t k = 1; k <= 10; ++k) starts.push_back(k * kWindow - before[k - 1]);
    for (int i = 0; i < 40; ++i) starts.push_back(std::uniform_int_distribution<std::size_t>(1000, block.size() - 1000)(random));
    std::sort(starts.begin(), starts.end());
    std::vector<std::size_t> kept;  // at least a header's and a name's worth apart
    for (std::size_t s : starts)
        if (kept.empty() || s - kept.back() > 200) kept.push_back(s);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::string header = Record("r" + std::to_string(i), "");
        block.replace(kept[i], header.size(), header);
        names.push_back("r" + std::to_string(i));
    }
    // The reference: where the marker occurs, by the standard library's search.
    std::vector<std::size_t> found;
    for (auto it = block.begin();;) {
        it = std::search(it, block.end(), kMarker.begin(), kMarker.end());
        if (it == block.end()) break;
        found.push_back(static_cast<std::size_t>(it - block.begin()));
        it += static_cast<std::ptrdiff_t>(kMarker.size());
    }
    ASSERT_EQ(kept, found);  // random bytes made no marker of their own

    struct Collect : payload::RecordHandler {
        void BeginRecord(const payload::FileTimes&, const std::string& name) override {
            names.push_back(name);
            sizes.push_back(0);
        }
        void RecordContent(const unsigned char*, std::size_t size) override { sizes.back() += size; }
        void EndRecord() override {}
        void SkipRecord(RecordStatus) override { ++skipped; }
        std::vector<std::string> names;
        std::vector<std::size_t> sizes;
        int skipped = 0;
    } collect;
    payload::RecordStream stream(collect);
    for (std::size_t at = 0; at < block.size(); at += kWindow)
        stream.Feed(Bytes(block) + at, std::min(kWindow, block.size() - at));
    stream.Finish();
    EXPECT_EQ(0, collect.skipped);
    EXPECT_EQ(names, collect.names);
    ASSERT_EQ(kept.size(), collect.sizes.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::size_t next = i + 1 < kept.size() ? kept[i + 1] : block.size();
        EXPECT_EQ(next - kept[i] - Record(names[i], "").size(), collect.sizes[i]) << names[i];
    }
}
