// The sample product: one window with a line of text. It exists so the demo package installs a
// real program with a shortcut to it.
#include <windows.h>

namespace {

// Paints the centred line of text and ends the message loop when the window is destroyed; every
// other message goes to DefWindowProcA.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        const char text[] = "Velmora 示例程序已经安装成功。";
        // A length of -1 makes DrawTextA measure the text up to its terminating zero; DT_VCENTER
        // only takes effect together with DT_SINGLELINE.
        DrawTextA(dc, text, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        // Posts WM_QUIT, which makes GetMessageA in WinMain return 0, so closing the window ends
        // the program.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A class brush may be given as a system colour index plus one, as here.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "VelmoraSampleWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("VelmoraSampleWindow", "Velmora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 420, 160, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, show);
    MSG msg;
    // GetMessageA returns -1 on error, so "> 0" leaves the loop on an error as well as on WM_QUIT.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
