// Dialog templates built in memory, for tests that need a real dialog without a resource: a
// DLGTEMPLATE with no menu, the default class, a title and the font "MS Sans Serif" 8, then items
// of a predefined class (by atom or name), each WS_CHILD | WS_VISIBLE on top of its own style.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

class TemplateBuilder {
public:
    // `style` gets DS_SETFONT added; no position: the framework centres the dialog.
    TemplateBuilder(DWORD style, short cx, short cy, const char* title) {
        Dword(style | DS_SETFONT);
        Dword(0);  // extended style
        countAt_ = words_.size();
        Word(0);   // item count, raised by each item
        Word(0), Word(0);
        Word(cx), Word(cy);
        Word(0);   // no menu
        Word(0);   // default class
        Text(Wide(title));
        Word(8);
        Text(Wide("MS Sans Serif"));
    }
    TemplateBuilder& Item(WORD atomClass, const char* text, int id, DWORD style, short x, short y, short cx, short cy) {
        return Item({0xFFFF, atomClass}, Wide(text), id, style, x, y, cx, cy);
    }
    TemplateBuilder& Item(WORD atomClass, const wchar_t* text, int id, DWORD style, short x, short y, short cx,
                          short cy) {
        return Item({0xFFFF, atomClass}, Wide(text), id, style, x, y, cx, cy);
    }
    TemplateBuilder& Item(const char* className, const char* text, int id, DWORD style, short x, short y, short cx,
                          short cy) {
        return Item(Wide(className), Wide(text), id, style, x, y, cx, cy);
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    TemplateBuilder& Item(const std::vector<WORD>& windowClass, const std::vector<WORD>& text, int id, DWORD style,
                          short x, short y, short cx, short cy) {
        if (words_.size() % 2) Word(0);  // items start on a DWORD boundary
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(x), Word(y), Word(cx), Word(cy);
        Word(static_cast<WORD>(id));
        for (WORD w : windowClass) Word(w);
        Text(text);
        Word(0);  // no creation data
        ++words_[countAt_];
        return *this;
    }
    // Zero-terminated UTF-16 of a text in the system code page, or of a wide text.
    static std::vector<WORD> Wide(const char* text) {
        const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        std::vector<wchar_t> wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
        if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
        return std::vector<WORD>(wide.begin(), wide.end());
    }
    static std::vector<WORD> Wide(const wchar_t* text) {
        std::vector<WORD> out;
        do out.push_back(static_cast<WORD>(*text));
        while (*text++);
        return out;
    }
    void Text(const std::vector<WORD>& text) { words_.insert(words_.end(), text.begin(), text.end()); }
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }

    std::vector<WORD> words_;
    std::size_t countAt_ = 0;
};

}  // namespace testsupport
