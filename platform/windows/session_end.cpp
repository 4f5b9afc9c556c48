// A hidden window that learns when the Windows session ends.
#include "platform/windows/session_end.h"

namespace
{

PHANDLER_ROUTINE session_handler;

LRESULT CALLBACK on_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_QUERYENDSESSION)
        return TRUE; // the session may end; the stop begins when it does
    if (message == WM_ENDSESSION) {
        if (wparam)
            session_handler((lparam & ENDSESSION_LOGOFF) ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

DWORD WINAPI run_window(LPVOID)
{
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = on_window_message;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"meter-service-session";
    if (RegisterClassW(&window_class) == 0)
        return 1;
    // Top-level: a message-only window is not told that the session ends.
    if (CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                        window_class.hInstance, nullptr) == nullptr)
        return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

} // namespace

void watch_session_end(PHANDLER_ROUTINE handler)
{
    session_handler = handler;
    HANDLE thread = CreateThread(nullptr, 0, run_window, nullptr, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
}
