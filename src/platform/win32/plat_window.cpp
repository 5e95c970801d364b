// The Win32 window host: windows of one registered class, and a message pump whose window
// procedure turns the system's window messages into `plat_msg_t` records.
//
// The window procedure answers each message at once, because the window manager reads the
// records later, after the procedure has returned. It lets the system's default handling run
// for everything except what the window manager decides itself: a close request is never
// answered by destroying the window, and a system command waits until the window manager hands
// it back through `default_proc`.
#include "platform/plat_window.h"

#include "platform/win32/plat_wide.h"
#include "platform/win32/plat_win32_window.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

namespace kelvo {
namespace {

constexpr wchar_t class_name[] = L"KelvoWindow";
// The system's application icon and arrow cursor (IDI_APPLICATION, IDC_ARROW as wide names).
constexpr WORD system_icon_application = 32512;
constexpr WORD system_cursor_arrow = 32512;

struct win32_window_t : plat_window_t {
    HWND hwnd = nullptr;
};

// A message with the system's parameters it came from (a system command's default handling
// needs them).
struct queued_t {
    plat_msg_t msg;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
};

// The host's state lives here so that the window procedure reaches it.
bool ready = false;
std::vector<win32_window_t*> windows;
std::deque<queued_t> queue;
// The system command most recently handed to the window manager, until its default runs.
bool command_taken = false;
queued_t taken_command;

win32_window_t* find_window(const plat_window_t* window) {
    for (win32_window_t* own : windows)
        if (own == window)
            return own;
    return nullptr;
}

uint32_t key_state_now() {
    return (GetKeyState(VK_SHIFT) < 0 ? PLAT_KEY_SHIFT : 0) |
           (GetKeyState(VK_CONTROL) < 0 ? PLAT_KEY_CONTROL : 0) |
           (GetKeyState(VK_LMENU) < 0 ? PLAT_KEY_LEFT_ALT : 0);
}

plat_sys_command_t command_of(WPARAM wparam) {
    switch (wparam & 0xFFF0) {
    case SC_CLOSE:
        return PLAT_SYS_CLOSE;
    case SC_KEYMENU:
        return PLAT_SYS_KEY_MENU;
    case SC_SCREENSAVE:
        return PLAT_SYS_SCREEN_SAVE;
    case SC_MONITORPOWER:
        return PLAT_SYS_MONITOR_POWER;
    default:
        return PLAT_SYS_OTHER;
    }
}

// The client size as the window manager counts it: 0 x 0 while minimised.
void client_size_of(HWND hwnd, plat_msg_t* msg) {
    RECT client{};
    if (IsIconic(hwnd) || !GetClientRect(hwnd, &client))
        return;
    msg->width = uint32_t(std::max<LONG>(client.right - client.left, 0));
    msg->height = uint32_t(std::max<LONG>(client.bottom - client.top, 0));
}

// The record of one system message, or false for a message that has none.
bool translate(win32_window_t* window, UINT message, WPARAM wparam, LPARAM lparam,
               plat_msg_t* msg) {
    *msg = plat_msg_t{};
    msg->window = window;
    switch (message) {
    case WM_ACTIVATE:
        msg->kind = PLAT_MSG_ACTIVATE;
        msg->active = LOWORD(wparam) != WA_INACTIVE ? 1 : 0;
        return true;
    case WM_ACTIVATEAPP:
        msg->kind = PLAT_MSG_ACTIVATE_APP;
        msg->active = wparam ? 1 : 0;
        return true;
    case WM_PAINT:
        msg->kind = PLAT_MSG_PAINT;
        return true;
    case WM_CLOSE:
        msg->kind = PLAT_MSG_CLOSE;
        return true;
    case WM_WINDOWPOSCHANGED:
        msg->kind = PLAT_MSG_POS_CHANGED;
        client_size_of(window->hwnd, msg);
        return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        // lParam: bits 16-23 the set-1 scan code, bit 24 the extended prefix, bit 30 the key
        // was down before. A key without a set-1 code (a synthesised one) has no record.
        const uint32_t scan_code = uint32_t(lparam >> 16) & 0xFF;
        if (scan_code == 0 || scan_code > 0x7F)
            return false;
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        msg->kind = down ? PLAT_MSG_KEY_DOWN : PLAT_MSG_KEY_UP;
        msg->scan_code = scan_code;
        msg->extended = (lparam & (1 << 24)) != 0;
        msg->previous_down = down && (lparam & (1 << 30)) != 0;
        msg->key_state = key_state_now();
        return true;
    }
    case WM_CHAR: {
        // One UTF-16 unit; a character beyond the basic plane comes as two and is typed once,
        // as '?'.
        const wchar_t unit = wchar_t(wparam);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        msg->kind = PLAT_MSG_CHAR;
        const std::string text = plat_1252_from_wide(&unit, 1);
        msg->character = text.size() == 1 ? uint8_t(text[0]) : uint8_t('?');
        return true;
    }
    case WM_SYSCOMMAND:
        msg->kind = PLAT_MSG_SYS_COMMAND;
        msg->command = command_of(wparam);
        if (msg->command == PLAT_SYS_MONITOR_POWER)
            msg->power = int32_t(lparam);
        return true;
    case WM_MOUSEMOVE:
        msg->kind = PLAT_MSG_MOUSE_MOVE;
        msg->x = int16_t(LOWORD(lparam));
        msg->y = int16_t(HIWORD(lparam));
        return true;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
        msg->kind = PLAT_MSG_BUTTON_DOWN;
        msg->button = message == WM_LBUTTONDOWN   ? PLAT_BUTTON_LEFT
                      : message == WM_MBUTTONDOWN ? PLAT_BUTTON_MIDDLE
                                                  : PLAT_BUTTON_RIGHT;
        return true;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
        msg->kind = PLAT_MSG_BUTTON_UP;
        msg->button = message == WM_LBUTTONUP   ? PLAT_BUTTON_LEFT
                      : message == WM_MBUTTONUP ? PLAT_BUTTON_MIDDLE
                                                : PLAT_BUTTON_RIGHT;
        return true;
    case WM_MOUSEWHEEL:
        msg->kind = PLAT_MSG_WHEEL;
        msg->wheel_delta = GET_WHEEL_DELTA_WPARAM(wparam);
        return true;
    case WM_ENTERSIZEMOVE:
        msg->kind = PLAT_MSG_ENTER_SIZE_MOVE;
        return true;
    case WM_EXITSIZEMOVE:
        msg->kind = PLAT_MSG_EXIT_SIZE_MOVE;
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<win32_window_t*>(
            reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        created->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    if (message == WM_GETMINMAXINFO) {
        // A framed window keeps the client size it was made with, however small (the first
        // query comes before WM_NCCREATE).
        const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{1, 1};
        return result;
    }
    // Null before creation and once destruction began: the window's messages are dropped.
    auto* window = reinterpret_cast<win32_window_t*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window)
        return DefWindowProcW(hwnd, message, wparam, lparam);

    queued_t entry;
    if (translate(window, message, wparam, lparam, &entry.msg)) {
        entry.wparam = wparam;
        entry.lparam = lparam;
        queue.push_back(entry);
    }
    switch (message) {
    case WM_PAINT:
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_CLOSE:
    case WM_SYSCOMMAND:
    case WM_ACTIVATEAPP:
    case WM_CHAR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

class win32_host_t final : public plat_window_host_t {
  public:
    bool class_register(const char* icon_module, uint32_t icon_id) override {
        if (ready)
            return true;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        HMODULE icon_source = icon_module && *icon_module
                                  ? GetModuleHandleW(plat_wide_from_1252(icon_module).c_str())
                                  : instance;
        HICON icon =
            icon_source && icon_id ? LoadIconW(icon_source, MAKEINTRESOURCEW(icon_id)) : nullptr;
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        // A device context of its own per window: the GL context and the pixel format live on
        // it for the window's life.
        window_class.style = CS_OWNDC;
        window_class.lpfnWndProc = window_proc;
        window_class.hInstance = instance;
        window_class.hIcon =
            icon ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(system_icon_application));
        window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(system_cursor_arrow));
        window_class.lpszClassName = class_name;
        ready = RegisterClassExW(&window_class) != 0;
        return ready;
    }

    void class_unregister() override {
        if (!ready)
            return;
        while (!windows.empty())
            destroy(windows.back());
        queue.clear();
        command_taken = false;
        UnregisterClassW(class_name, GetModuleHandleW(nullptr));
        ready = false;
    }

    bool screen_size(uint32_t* width, uint32_t* height) override {
        const int screen_width = GetSystemMetrics(SM_CXSCREEN);
        const int screen_height = GetSystemMetrics(SM_CYSCREEN);
        if (screen_width <= 0 || screen_height <= 0)
            return false;
        *width = uint32_t(screen_width);
        *height = uint32_t(screen_height);
        return true;
    }

    plat_window_t* create(const plat_window_desc_t& desc) override {
        if (!ready)
            return nullptr;
        const DWORD style =
            desc.popup ? WS_POPUP : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        const DWORD ex_style = desc.popup ? WS_EX_TOPMOST : 0;
        RECT frame{desc.x, desc.y, desc.x + LONG(std::max(desc.width, 1u)),
                   desc.y + LONG(std::max(desc.height, 1u))};
        AdjustWindowRectEx(&frame, style, FALSE, ex_style);
        auto* window = new win32_window_t;
        window->user = desc.user;
        windows.push_back(window);
        const std::wstring title = plat_wide_from_1252(desc.title);
        if (!CreateWindowExW(ex_style, class_name, title.c_str(), style, frame.left, frame.top,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             GetModuleHandleW(nullptr), window)) {
            forget(window);
            return nullptr;
        }
        return window;
    }

    void destroy(plat_window_t* window) override {
        win32_window_t* gone = find_window(window);
        if (!gone)
            return;
        // Its messages stop here, also those the destruction itself sends.
        SetWindowLongPtrW(gone->hwnd, GWLP_USERDATA, 0);
        DestroyWindow(gone->hwnd);
        forget(gone);
    }

    void show(plat_window_t* window, plat_show_t how) override {
        win32_window_t* own = find_window(window);
        if (!own)
            return;
        switch (how) {
        case PLAT_SHOW_NORMAL:
            ShowWindow(own->hwnd, SW_SHOWNORMAL);
            break;
        case PLAT_SHOW_MAXIMISED:
            ShowWindow(own->hwnd, SW_SHOWMAXIMIZED);
            break;
        case PLAT_SHOW_MINIMISED:
            if (IsWindowVisible(own->hwnd))
                ShowWindow(own->hwnd, SW_MINIMIZE);
            break;
        case PLAT_SHOW_MINIMISED_NO_ACTIVATE:
            ShowWindow(own->hwnd, SW_SHOWMINNOACTIVE);
            break;
        }
    }

    void hide(plat_window_t* window) override {
        if (win32_window_t* own = find_window(window))
            ShowWindow(own->hwnd, SW_HIDE);
    }

    bool is_minimised(plat_window_t* window) override {
        win32_window_t* own = find_window(window);
        return own && IsIconic(own->hwnd);
    }

    void raise(plat_window_t* window) override {
        win32_window_t* own = find_window(window);
        if (!own)
            return;
        SetWindowPos(own->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(own->hwnd);
        SetFocus(own->hwnd);
    }

    void client_origin(plat_window_t* window, int32_t* x, int32_t* y) override {
        POINT origin{0, 0};
        if (win32_window_t* own = find_window(window))
            ClientToScreen(own->hwnd, &origin);
        *x = origin.x;
        *y = origin.y;
    }

    void cursor_get(int32_t* x, int32_t* y) override {
        POINT position{0, 0};
        GetCursorPos(&position);
        *x = position.x;
        *y = position.y;
    }

    void cursor_set(int32_t x, int32_t y) override { SetCursorPos(x, y); }

    // The system keeps the count: the cursor shows while it is 0 or more.
    void cursor_show(bool shown) override { ShowCursor(shown ? TRUE : FALSE); }

    void mouse_capture(plat_window_t* window, bool captured) override {
        win32_window_t* own = find_window(window);
        if (!own)
            return;
        if (captured)
            SetCapture(own->hwnd);
        else if (GetCapture() == own->hwnd)
            ReleaseCapture();
    }

    bool next_message(plat_msg_t* msg) override {
        if (!ready)
            return false;
        while (queue.empty()) {
            MSG native;
            if (!PeekMessageW(&native, nullptr, 0, 0, PM_REMOVE))
                return false;
            // Key-downs post their characters behind them.
            TranslateMessage(&native);
            DispatchMessageW(&native);
        }
        const queued_t entry = queue.front();
        queue.pop_front();
        command_taken = entry.msg.kind == PLAT_MSG_SYS_COMMAND;
        if (command_taken)
            taken_command = entry;
        *msg = entry.msg;
        return true;
    }

    bool next_char(plat_window_t* window, plat_msg_t* msg) override {
        win32_window_t* own = ready ? find_window(window) : nullptr;
        if (!own)
            return false;
        if (!queue.empty()) {
            if (queue.front().msg.kind != PLAT_MSG_CHAR || queue.front().msg.window != own)
                return false;
            *msg = queue.front().msg;
            queue.pop_front();
            return true;
        }
        // The characters the handled key-down posted for this window, and nothing else.
        MSG native;
        while (PeekMessageW(&native, own->hwnd, WM_CHAR, WM_CHAR, PM_REMOVE)) {
            if (translate(own, native.message, native.wParam, native.lParam, msg))
                return true;
        }
        return false;
    }

    // The window procedure answered every message but a system command already.
    int64_t default_proc(const plat_msg_t& msg) override {
        if (msg.kind != PLAT_MSG_SYS_COMMAND || !command_taken ||
            taken_command.msg.window != msg.window)
            return 0;
        command_taken = false;
        win32_window_t* own = find_window(msg.window);
        return own ? DefWindowProcW(own->hwnd, WM_SYSCOMMAND, taken_command.wparam,
                                    taken_command.lparam)
                   : 0;
    }

  private:
    static void forget(win32_window_t* window) {
        std::erase(windows, window);
        std::erase_if(queue,
                      [window](const queued_t& entry) { return entry.msg.window == window; });
        if (command_taken && taken_command.msg.window == window)
            command_taken = false;
        delete window;
    }
};

win32_host_t win32_host;
plat_window_host_t* installed_host = nullptr;

} // namespace

HWND__* plat_win32_window_handle(const plat_window_t* window) {
    win32_window_t* own = find_window(window);
    return own ? own->hwnd : nullptr;
}

plat_window_host_t* plat_window_host() {
    return installed_host ? installed_host : &win32_host;
}

void plat_window_set_host(plat_window_host_t* host) {
    installed_host = host;
}

bool plat_video_hold() {
    return true;
}

void plat_video_release() {}

uint32_t plat_window_host_id(const plat_window_t* window) {
    // Window handles keep their significant bits in the low 32.
    return uint32_t(reinterpret_cast<uintptr_t>(plat_win32_window_handle(window)));
}

bool plat_message_box_error(const char* caption, const char* text) {
    if (getenv("KELVO_HEADLESS"))
        return false;
    return MessageBoxW(nullptr, plat_wide_from_1252(text).c_str(),
                       plat_wide_from_1252(caption).c_str(),
                       MB_OK | MB_ICONERROR | MB_SETFOREGROUND) != 0;
}

} // namespace kelvo
