// The window manager: window classes, windows, per-thread message queues, sending and posting
// messages within a process and between processes of the machine root, and timers.
//
// Each window belongs to the thread that created it; its procedure runs only on that thread, while
// the thread pumps (GetMessage, PeekMessage), waits for a message it sent, or sits in a modal loop.
// The queue of a thread hands out its messages in Windows' order: messages sent from other threads
// first, then posted messages, the quit request, input, WM_PAINT and WM_TIMER last.
//
// Every window keeps a record under the machine root while it lives, so that other processes find
// it (EnumWindows, FindWindow) and reach it (SendMessage, PostMessage, WM_COPYDATA, IsWindow).
// Only numbers cross threads and processes, except for the messages whose data this layer copies:
// WM_SETTEXT, WM_GETTEXT and WM_COPYDATA. Posting a message that carries a pointer fails with
// ERROR_MESSAGE_SYNC_ONLY (1159).
//
// Failures set the last error: ERROR_INVALID_WINDOW_HANDLE (1400) for a window that does not exist
// (anymore), ERROR_ACCESS_DENIED (5) for destroying another thread's window, ERROR_TIMEOUT (1460)
// for a send that timed out. No exception leaves a window procedure through this layer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/window/cursor.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_types.h"

namespace zr {

// ---- Classes (per process) ----------------------------------------------------------------------

struct WindowClassInfo {
  std::u16string name;
  uint32_t style = 0;
  WindowProcedure procedure;  // empty: DefWindowProc
  int32_t class_extra = 0;
  int32_t window_extra = 0;  // bytes of GetWindowLongPtr space
  uint64_t instance = 0;
  uint64_t icon = 0;
  uint64_t cursor = 0;
  uint64_t background = 0;
  // For a class of the platform (RegisterSystemClass) that only carries a procedure the
  // application sets on each window (message windows, the C interface's windows): its messages
  // from WM_USER up then cross from another process as the application defines them. Any other
  // class of the platform takes from another process only what its own list names. A class an
  // application registers (RegisterClass) always carries the application's messages.
  bool application_messages = false;
};

// Registers a class; returns its atom (non-zero), or 0 with ERROR_CLASS_ALREADY_EXISTS (1410) while
// a class of that name (compared without case) is registered in this process.
ZR_VISIBLE uint16_t RegisterClass(const WindowClassInfo& info);
// False with ERROR_CLASS_DOES_NOT_EXIST (1411) or ERROR_CLASS_HAS_WINDOWS (1412).
ZR_VISIBLE bool UnregisterClass(std::u16string_view name);
ZR_VISIBLE bool GetClassInfo(std::u16string_view name, WindowClassInfo* info);
// A class the controls and dialogs of the platform provide ("Button", "#32770" ...): registered
// once, lazily, for every process.
ZR_VISIBLE void RegisterSystemClass(const WindowClassInfo& info);

// ---- Windows ------------------------------------------------------------------------------------

// In x (y is then ignored) or width (height is then ignored) of a top-level window: the system picks
// the position or the size. A child window gets 0 for it.
inline constexpr int32_t CW_USEDEFAULT = INT32_MIN;

struct CreateWindowArgs {
  uint32_t ex_style = 0;
  std::u16string class_name;
  std::u16string title;
  uint32_t style = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  WindowHandle parent = 0;  // kHwndMessage makes a message-only window; for a popup, the owner
  uint64_t menu_or_id = 0;  // the control id of a child window
  uint64_t instance = 0;
  LParam create_param = 0;  // CreateStruct::create_param for WM_NCCREATE / WM_CREATE
};

// Creates a window on the calling thread: WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, and WM_SHOWWINDOW
// when WS_VISIBLE is given. 0 with ERROR_CANNOT_FIND_WND_CLASS (1407) for an unknown class,
// ERROR_INVALID_WINDOW_HANDLE for a dead parent, or the last error the procedure left when WM_NCCREATE
// returned 0 or WM_CREATE returned -1.
ZR_VISIBLE WindowHandle CreateWindowEx(const CreateWindowArgs& args);
// Destroys a window of the calling thread, its owned windows and its children (WM_DESTROY to the
// window then its children, WM_NCDESTROY last). False with ERROR_ACCESS_DENIED for another thread's
// window, ERROR_INVALID_WINDOW_HANDLE for no window.
ZR_VISIBLE bool DestroyWindow(WindowHandle window);
// Whether a window exists, in this process or another one on the machine root.
ZR_VISIBLE bool IsWindow(WindowHandle window);

// The thread (as GetCurrentThreadId gives it) and process of a window; 0 for no window.
ZR_VISIBLE uint32_t GetWindowThreadProcessId(WindowHandle window, uint32_t* process_id);
ZR_VISIBLE uint32_t GetCurrentThreadId();

ZR_VISIBLE WindowHandle GetParent(WindowHandle window);  // the parent of a child, the owner of a popup
ZR_VISIBLE WindowHandle SetParent(WindowHandle window, WindowHandle parent);
ZR_VISIBLE WindowHandle GetAncestor(WindowHandle window, uint32_t flags);
ZR_VISIBLE WindowHandle GetWindow(WindowHandle window, uint32_t command);
ZR_VISIBLE bool IsChild(WindowHandle parent, WindowHandle window);

// GetWindowLongPtr / SetWindowLongPtr: GWL_STYLE, GWL_EXSTYLE, GWL_ID, GWLP_USERDATA,
// GWLP_HWNDPARENT, GWLP_HINSTANCE, and non-negative offsets into the class's extra bytes.
// SetWindowLongPtr returns the previous value. 0 with ERROR_INVALID_INDEX (1413) for a bad index.
ZR_VISIBLE int64_t GetWindowLongPtr(WindowHandle window, int index);
ZR_VISIBLE int64_t SetWindowLongPtr(WindowHandle window, int index, int64_t value);
// Subclassing: installs a new procedure and returns the one it replaces.
ZR_VISIBLE WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure);
ZR_VISIBLE LResult CallWindowProcedure(const WindowProcedure& procedure, WindowHandle window, uint32_t message,
                                       WParam wparam, LParam lparam);
// Properties (SetProp, GetProp, RemoveProp).
ZR_VISIBLE bool SetProp(WindowHandle window, std::u16string_view name, uint64_t value);
ZR_VISIBLE uint64_t GetProp(WindowHandle window, std::u16string_view name);
ZR_VISIBLE uint64_t RemoveProp(WindowHandle window, std::u16string_view name);

// Text through WM_SETTEXT / WM_GETTEXT (a window of another process is asked across).
ZR_VISIBLE bool SetWindowText(WindowHandle window, std::u16string_view text);
ZR_VISIBLE std::u16string GetWindowText(WindowHandle window);
ZR_VISIBLE int GetWindowTextLength(WindowHandle window);
ZR_VISIBLE std::u16string GetClassName(WindowHandle window);
// The text a window keeps for itself, without a message (what DefWindowProc keeps).
ZR_VISIBLE std::u16string InternalGetWindowText(WindowHandle window);

ZR_VISIBLE bool ShowWindow(WindowHandle window, int command);  // the previous visibility
ZR_VISIBLE bool IsWindowVisible(WindowHandle window);  // the window and all its parents visible
ZR_VISIBLE bool EnableWindow(WindowHandle window, bool enable);  // true when it was disabled
ZR_VISIBLE bool IsWindowEnabled(WindowHandle window);
ZR_VISIBLE bool IsIconic(WindowHandle window);

// Rectangles: the window in screen coordinates, the client area in its own.
ZR_VISIBLE bool GetWindowRect(WindowHandle window, Rect* rect);
ZR_VISIBLE bool GetClientRect(WindowHandle window, Rect* rect);
ZR_VISIBLE bool SetWindowPos(WindowHandle window, WindowHandle insert_after, int32_t x, int32_t y, int32_t cx,
                             int32_t cy, uint32_t flags);
ZR_VISIBLE bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t cx, int32_t cy, bool repaint);
ZR_VISIBLE bool ClientToScreen(WindowHandle window, Point* point);
ZR_VISIBLE bool ScreenToClient(WindowHandle window, Point* point);
// See MapWindowPoints in Windows: the result packs the x offset (low 16 bits) and y offset.
ZR_VISIBLE int32_t MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, uint32_t count);
ZR_VISIBLE WindowHandle ChildWindowFromPoint(WindowHandle parent, Point client_point);

// Returns true to go on, false to stop.
using WindowVisitor = std::function<bool(WindowHandle window)>;
// The live top-level windows of the machine in creation order (message-only windows are not
// top-level); false when the visitor stopped.
ZR_VISIBLE bool EnumWindows(const WindowVisitor& visitor);
// The children of a window (and theirs, depth first) in creation order.
ZR_VISIBLE bool EnumChildWindows(WindowHandle parent, const WindowVisitor& visitor);
ZR_VISIBLE bool EnumThreadWindows(uint32_t thread_id, const WindowVisitor& visitor);
// A top-level window (or, with parent kHwndMessage, a message-only one) by class and title; an
// empty view matches any. After `after` when it is given.
ZR_VISIBLE WindowHandle FindWindowEx(WindowHandle parent, WindowHandle after, std::u16string_view class_name,
                                     std::u16string_view title, bool match_class = true, bool match_title = true);

// Painting: an invalid area makes WM_PAINT come once the queue has nothing else.
ZR_VISIBLE bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
ZR_VISIBLE bool ValidateRect(WindowHandle window, const Rect* rect);
ZR_VISIBLE bool GetUpdateRect(WindowHandle window, Rect* rect);
ZR_VISIBLE bool UpdateWindow(WindowHandle window);  // sends WM_PAINT at once when something is invalid

// Layered windows.
ZR_VISIBLE bool SetLayeredWindowAttributes(WindowHandle window, uint32_t color_key, uint8_t alpha, uint32_t flags);
ZR_VISIBLE bool GetLayeredWindowAttributes(WindowHandle window, uint32_t* color_key, uint8_t* alpha,
                                           uint32_t* flags);

// ---- Focus, activation, capture, keys -------------------------------------------------------------

ZR_VISIBLE WindowHandle SetFocus(WindowHandle window);  // the previous focus of the thread
ZR_VISIBLE WindowHandle GetFocus();
ZR_VISIBLE WindowHandle SetActiveWindow(WindowHandle window);
ZR_VISIBLE WindowHandle GetActiveWindow();
// The machine's foreground window (shared by every process of the root).
ZR_VISIBLE bool SetForegroundWindow(WindowHandle window);
ZR_VISIBLE WindowHandle GetForegroundWindow();
ZR_VISIBLE bool BringWindowToTop(WindowHandle window);
ZR_VISIBLE WindowHandle SetCapture(WindowHandle window);
ZR_VISIBLE WindowHandle GetCapture();
ZR_VISIBLE bool ReleaseCapture();
// Key state as the thread's input left it: bit 15 pressed, bit 0 toggled.
ZR_VISIBLE int16_t GetKeyState(uint32_t virtual_key);
ZR_VISIBLE int16_t GetAsyncKeyState(uint32_t virtual_key);
ZR_VISIBLE void SetKeyState(uint32_t virtual_key, bool down);  // for the test driver's input
ZR_VISIBLE bool GetCursorPos(Point* point);
ZR_VISIBLE bool SetCursorPos(int32_t x, int32_t y);
// GetGUIThreadInfo: the active, focus and capture windows of a thread of this process; false with
// ERROR_INVALID_THREAD_ID for a thread without a queue.
struct GuiThreadInfo {
  WindowHandle active = 0;
  WindowHandle focus = 0;
  WindowHandle capture = 0;
};
ZR_VISIBLE bool GetGuiThreadInfo(uint32_t thread_id, GuiThreadInfo* info);
// The UI cues a window shows (UISF_HIDEFOCUS, UISF_HIDEACCEL) as WM_QUERYUISTATE answers them.
ZR_VISIBLE uint32_t GetUiState(WindowHandle window);

// ---- Messages ---------------------------------------------------------------------------------------

// Sends and waits for the result. To a window of the calling thread the procedure is called at
// once; otherwise the receiving thread runs it while it pumps, and the sender handles messages
// sent to itself meanwhile. 0 with ERROR_INVALID_WINDOW_HANDLE for a dead window, thread or process.
ZR_VISIBLE LResult SendMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
// As SendMessage with a time-out (clock milliseconds) and SMTO_* flags; 0 with ERROR_TIMEOUT when
// the time ran out. To kHwndBroadcast: each top-level window with its own time-out.
ZR_VISIBLE LResult SendMessageTimeout(WindowHandle window, uint32_t message, WParam wparam, LParam lparam,
                                      uint32_t flags, uint32_t timeout_ms, LResult* result);
// Sends without waiting when the window belongs to another thread.
ZR_VISIBLE bool SendNotifyMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
// Queues a message; window 0 posts to the calling thread, kHwndBroadcast to every top-level window.
// It never waits for the receiver: to a window of another process it fails at once with
// ERROR_NOT_ENOUGH_QUOTA while that process has not yet taken its last 1,000 posts from this one
// (it is stopped or hung), and a post reported failed is never delivered.
ZR_VISIBLE bool PostMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
// False with ERROR_INVALID_THREAD_ID (1444) for a thread without a queue.
ZR_VISIBLE bool PostThreadMessage(uint32_t thread_id, uint32_t message, WParam wparam, LParam lparam);
ZR_VISIBLE void PostQuitMessage(int exit_code);
// Queues an input message (keys, mouse) to the thread of the window, as hardware input arrives.
ZR_VISIBLE bool PostInputMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// Waits for a message within [min, max] (0, 0: any) for `window` (0: any of the thread's, and
// thread messages). 1 for a message, 0 for WM_QUIT, -1 with ERROR_INVALID_WINDOW_HANDLE.
ZR_VISIBLE int GetMessage(Message* message, WindowHandle window, uint32_t min, uint32_t max);
ZR_VISIBLE bool PeekMessage(Message* message, WindowHandle window, uint32_t min, uint32_t max, uint32_t remove);
// As GetMessage with a time-out: 1 for a message, 0 for WM_QUIT, -1 when the time ran out (last
// error ERROR_TIMEOUT).
ZR_VISIBLE int GetMessageTimeout(Message* message, uint32_t timeout_ms);
// The cursor position (screen; x in the low word, y in the high) when the message the calling
// thread last took from its queue arrived.
ZR_VISIBLE uint32_t GetMessagePos();
// Waits until the thread's queue has something new.
ZR_VISIBLE bool WaitMessage();
ZR_VISIBLE LResult DispatchMessage(const Message& message);
// WM_KEYDOWN of a character key queues the matching WM_CHAR.
ZR_VISIBLE bool TranslateMessage(const Message& message);
// Handles every message already waiting for the calling thread without waiting for more; returns
// how many there were. A WM_QUIT seen is put back.
ZR_VISIBLE int PumpPendingMessages();
// Whether the calling thread is inside a SendMessage handler of another thread's message.
ZR_VISIBLE bool InSendMessage();
// Registers a name for a message number in 0xC000..0xFFFF, the same one for the same name in every
// process of the machine root.
ZR_VISIBLE uint32_t RegisterWindowMessage(std::u16string_view name);

ZR_VISIBLE LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// ---- Timers (on the platform clock) -------------------------------------------------------------------

// A window timer (id as given) or, with window 0, a thread timer (a new id is returned). WM_TIMER
// comes once per period while the queue is otherwise empty; with a procedure, DispatchMessage calls it.
ZR_VISIBLE uint64_t SetTimer(WindowHandle window, uint64_t id, uint32_t elapse_ms, TimerProcedure procedure = {});
ZR_VISIBLE bool KillTimer(WindowHandle window, uint64_t id);

// ---- Thread idleness (for the test driver) --------------------------------------------------------

// Waits until the thread that owns `window` waits for messages with an empty queue and nothing left
// to paint; false when the time ran out or the window is not of this process.
ZR_VISIBLE bool WaitForInputIdle(WindowHandle window, uint32_t timeout_ms);

// The same for a thread of this process by its id (GetCurrentThreadId); false when the time ran out
// or the thread has no queue (ERROR_INVALID_THREAD_ID).
ZR_VISIBLE bool WaitForThreadIdle(uint32_t thread_id, uint32_t timeout_ms);

// Messages posted to every top-level window, counted per message number for tests.
ZR_VISIBLE uint32_t BroadcastCount(uint32_t message);

}  // namespace zr
