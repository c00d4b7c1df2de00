#pragma once
// A page's alert, confirm, prompt or leave-page question, drawn over the page inside the
// window. The page waits for the answer; the window does not: the dialog is no window of its
// own and grabs nothing, so the address box and every button stay in the user's hands, and a
// navigation closes it as cancelled (cancel()).
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vitrel {

class PageDialog {
 public:
  // The dialog goes on `overlay`, over the view.
  explicit PageDialog(GtkOverlay* overlay);
  ~PageDialog();
  PageDialog(const PageDialog&) = delete;
  PageDialog& operator=(const PageDialog&) = delete;

  // Shows `dialog` under `heading` (who asks, dialog_askers.h), holding it until it is
  // answered. `takeFocus`: the user was working in the page, so the keyboard goes to it.
  void open(WebKitScriptDialog* dialog, const std::string& heading, bool takeFocus);
  bool isOpen() const { return m_dialog != nullptr; }
  // Answers as the page's Cancel would (confirm false, prompt null, stay on the page).
  void cancel() { answer(false); }
  // Called after each answer, by the user or by cancel().
  void setClosedHandler(std::function<void(bool accepted)> handler) {
    m_onClosed = std::move(handler);
  }

  // What a page asking for a dialog gets when it is not shown: alert returns, confirm false,
  // prompt null, and a leave-page question lets the user go (`leave`).
  static void AnswerUnshown(WebKitScriptDialog* dialog, bool leave);

  // Gives `box` the look of these dialogs, for the program's other boxes over the page.
  static void StyleBox(GtkWidget* box);
  // A line of plain text as these dialogs show it, wrapped; `heading` in bold.
  static GtkWidget* TextLabel(const std::string& text, bool heading);

 private:
  void answer(bool accepted);
  // Keeps the message's part of the box within the view's height.
  void fitMessage();
  static void onOverlaySized(GtkWidget*, GdkRectangle*, gpointer self);
  static void onOkClicked(GtkButton*, gpointer self);
  static void onCancelClicked(GtkButton*, gpointer self);
  static void onEntryActivate(GtkEntry*, gpointer self);
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);

  GtkOverlay* m_overlay;
  GtkWidget* m_box = nullptr;
  GtkWidget* m_entry = nullptr;
  GtkWidget* m_scroller = nullptr;         // holds the message
  WebKitScriptDialog* m_dialog = nullptr;  // one reference while open
  std::function<void(bool)> m_onClosed;
};

}  // namespace vitrel
