/*
 * Reads the product list of a multi-product package from the pack file's [pack_info] section using
 * the profile functions, and keeps it in file order. FillList then shows one row per product,
 * storing each product's position as the row's item data, and GetApplication turns that position
 * into a full path under the staging folder. Load has to succeed before the other two methods have
 * anything to work with.
 */
#include "packchooser/pack_info.h"

#include <windows.h>

#include <cstdlib>

#include "engine/system_tools.h"
#include "framework/controls.h"
#include "payload/package_settings.h"
#include "format/decimal_text.h"

namespace {

const char kSection[] = "pack_info";
constexpr DWORD kValueBuffer = 512;

std::string ReadValue(const std::string& path, const char* key) {
    char buffer[kValueBuffer] = {};
    GetPrivateProfileStringA(kSection, key, "", buffer, kValueBuffer, path.c_str());
    return buffer;
}

// For example, index 2 and field "name" give "item2_name"; numbering starts at 1.
std::string ItemKey(long index, const char* field) {
    return "item" + DecimalText(index) + "_" + field;
}

}  // namespace

bool CPackInfo::Load(const std::string& path) {
    if (path.empty()) return false;
    CSystemTools tools;
    if (!tools.FileExists(path)) return false;

    // Empty or non-numeric text reads as 0, and so does a missing key; a count of 0 or below reads
    // no items, so Load returns false.
    long count = std::atol(ReadValue(path, "count").c_str());
    if (count > kMaxItems) count = kMaxItems;
    items_.clear();
    for (long i = 1; i <= count; ++i) {
        PackItem item;
        item.name = ReadValue(path, ItemKey(i, "name").c_str());
        item.application = ReadValue(path, ItemKey(i, "application").c_str());
        item.version = ReadValue(path, ItemKey(i, "version").c_str());
        item.description = ReadValue(path, ItemKey(i, "description").c_str());
        items_.push_back(item);
    }
    return !items_.empty();
}

bool CPackInfo::FillList(CListCtrl* list) const {
    if (list == nullptr) return false;
    list->InsertColumn(0, "产品名称", LVCFMT_LEFT, 150);
    list->InsertColumn(1, "版本", LVCFMT_LEFT, 50);
    list->InsertColumn(2, "描述", LVCFMT_LEFT, 230);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const int row = list->InsertItem(list->GetItemCount(), items_[i].name);
        // A row that fails to insert is skipped, so row numbers may drift from positions; the item
        // data still holds the true position.
        if (row < 0) continue;
        list->SetItemText(row, 1, items_[i].version);
        list->SetItemText(row, 2, items_[i].description);
        list->SetItemData(row, static_cast<DWORD_PTR>(i));
    }
    return true;
}

std::string CPackInfo::GetApplication(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return std::string();
    // Plain concatenation with no separator added, so the staging folder text must already end
    // with one.
    return theSettings.stagingFolder + items_[static_cast<std::size_t>(index)].application;
}
