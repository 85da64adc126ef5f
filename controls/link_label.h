// CLinkLabel: a static text that behaves like a link in a browser (the finish page's web and mail
// addresses): link colours for new, visited and hovered, an underline and the hand cursor under
// the mouse, a tooltip naming the target, a window as large as its text. Clicked, it asks the
// shell to open the target, else the ".htm" handler's program; when both fail it beeps and says
// why in the application message box.
//
// The control paints itself (Paint); the static underneath only keeps the text and the font.
//
// Ownership: the dialog's font stays the dialog's (the control never sets a font of its own on
// the window); the two fonts made from it, the tooltip window and a hand cursor copied from the
// Help program are the control's and go with it. The system's shared hand cursor, the fallback,
// is borrowed.
#pragma once

#include <windows.h>

#include <string>

#include "framework/controls.h"
#include "framework/handles.h"

// The command line that opens `link` with the ".htm" program whose registered open command is
// `registeredCommand`: the command up to its first "%1" placeholder (a quoted "%1" is looked for
// first), without the blanks before it, then a blank and the link. A command without a
// placeholder keeps all of its text and gets the blank and the link at its end.
std::string MakeHtmOpenCommand(const std::string& registeredCommand, const std::string& link);

// The text of the box shown when an open failed with the shell result `code` (32 or less).
std::string FormatLinkOpenError(int code);

class CLinkLabel : public CStatic {
public:
    // Ticks while the pointer is over the control, to notice that it has left.
    static constexpr UINT_PTR kHoverTimerId = 100;
    static constexpr UINT kHoverCheckMs = 100;
    // The one tool of the tooltip, covering the control's client area.
    static constexpr UINT_PTR kToolId = 1;

    // Underline modes (SetUnderlineMode).
    enum : int {
        kUnderlineWhileHovering = -1,
        kUnderlineNever = 0,
        kUnderlineAlways = 1,
    };

    CLinkLabel();
    ~CLinkLabel() override;
    CLinkLabel(const CLinkLabel&) = delete;
    CLinkLabel& operator=(const CLinkLabel&) = delete;

    // What a click opens. Before binding: the control then keeps this link instead of taking its
    // window text. After binding: also the tooltip's text. The window text is not changed.
    void SetLink(const std::string& link);
    const std::string& GetLink() const { return m_link; }

    // Opens `link`: ShellExecute "open" first; when that fails, the ".htm" program from
    // HKEY_CLASSES_ROOT started with MakeHtmOpenCommand through WinExec. Returns the shell's
    // result: above 32 on success; otherwise the code of the step that ended the open (the
    // ShellExecute result when no usable ".htm" command is registered, else WinExec's). An empty
    // link opens nothing and gives SE_ERR_FNF.
    static int OpenLink(const std::string& link, int showCommand);
    // The application message box (exclamation icon) for a failed open with result `code`.
    static void ShowOpenError(int code);

    // Draws the link in the opened colour (or not), and repaints.
    void MarkVisited(bool visited = true);
    bool IsVisited() const { return m_visited; }

    // kUnderlineWhileHovering (the start value), kUnderlineNever or kUnderlineAlways; repaints.
    void SetUnderlineMode(int mode);

    // Resizes the window to its text (measured with the underlined font, plus the window's
    // frame), keeping the left edge, the centre or the right edge as the text is aligned, and
    // the top, or the vertical centre for SS_CENTERIMAGE. A control without text keeps its size.
    void FitToText();

    // Takes the hand cursor once: cursor 106 of the Help program (winhlp32.exe in the Windows
    // folder), copied so it outlives the library; when that program has none (recent systems and
    // Wine ship one without it), the system's hand cursor. Null only if both are missing.
    void LoadHandCursor();

    // Paints the whole control into `dc` within `rect`: the dialog face, then the text in the
    // colour and font of the current state, aligned as the static's style says.
    void Paint(HDC dc, const RECT& rect) const;

protected:
    // Makes the static report clicks (SS_NOTIFY), settles link and text (an empty link takes the
    // text, an empty text shows the link), makes the fonts, fits, takes the cursor and makes the
    // tooltip.
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The click (STN_CLICKED) and the colour request the dialog reflects back.
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnMouseMove();
    void OnHoverTimer();
    void OnClicked();
    void EndHover();
    void MakeFonts();
    void MakeTip();
    void UpdateTip();
    void RelayToTip(UINT message, WPARAM wParam, LPARAM lParam);
    COLORREF TextColour() const;
    HFONT SourceFont() const;
    HFONT CurrentFont() const;
    UINT TextFormat() const;

    bool m_hovering = false;
    bool m_visited = false;
    int m_underlineMode = kUnderlineWhileHovering;
    std::string m_link;
    UniqueGdiObject m_underlinedFont;
    UniqueGdiObject m_plainFont;
    HCURSOR m_handCursor = nullptr;  // one of the two below, or null
    UniqueCursor m_ownedHandCursor;  // the Help program's cursor, copied
    UniqueWindow m_tip;
};
