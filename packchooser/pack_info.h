// CPackInfo: the products a multi-product package offers, read from its pack file
// (_ZAVO_PACK_FILE.ini, section [pack_info]): "count", then item1_... to item<count>_... with a
// name, the setup program's path relative to the staging folder, a version and a description.
#pragma once

#include <string>
#include <vector>

#include "format/payload_layout.h"

class CListCtrl;

struct PackItem {
    std::string name;
    std::string application;  // relative to the staging folder
    std::string version;
    std::string description;
};

class CPackInfo {
public:
    // A count beyond it (a damaged file) reads this many items.
    static constexpr long kMaxItems = payload::kMaxPackItems;

    CPackInfo() = default;
    virtual ~CPackInfo() = default;

    // Reads the pack file at `path`. True when it lists at least one item; items whose keys are
    // missing are kept with empty texts. Values are cut to 511 bytes.
    bool Load(const std::string& path);
    // Adds the three columns and one row per item, in file order, each row's item data being the
    // item's position. False when `list` is null.
    bool FillList(CListCtrl* list) const;
    // The full path of item `index`'s setup program (the staging folder followed by its relative
    // path), or "" for an index out of range.
    std::string GetApplication(int index) const;

    const std::vector<PackItem>& Items() const { return items_; }

private:
    std::vector<PackItem> items_;
};
