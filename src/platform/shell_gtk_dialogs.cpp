/*
 * Shows file choosers and error boxes for callers on any thread. On the main thread each dialog
 * runs in its own nested loop. From another thread the work is posted with postToMain: it builds
 * the dialog, registers it with track and shows it without blocking, while the caller waits on a
 * future. The "response" signal or closeOpenDialogs() later calls the entry's answer, which
 * fulfils the promise. When posted work is dropped unrun, the promise breaks and the caller
 * returns.
 */
#include "platform/shell_gtk_dialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "platform/gobject_ref.h"
#include "platform/shell_gtk_main.h"

namespace plenko {
namespace {

// OpenFile, and any value not listed, falls through to the plain open action.
GtkFileChooserAction actionOf(PickerSpec::Kind kind) {
  switch (kind) {
    case PickerSpec::Kind::OpenFolder: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case PickerSpec::Kind::Save: return GTK_FILE_CHOOSER_ACTION_SAVE;
    case PickerSpec::Kind::OpenFile: break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Builds a single-selection, local-only chooser with no parent window. The patterns are split on
// ';' and each piece goes through caseFoldGlob: "*.txt;;*.md" adds "*.txt" and "*.md", and the
// empty piece between the two semicolons is skipped.
GObjectRef<GtkFileChooserNative> makeChooser(const PickerSpec& want) {
  // GTK's chooser has no message line: the save dialog's message stands in its title.
  const std::string& title = want.kind == PickerSpec::Kind::Save ? want.message : want.title;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), nullptr, actionOf(want.kind), nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_show_hidden(chooser, FALSE);
  gtk_file_chooser_set_create_folders(chooser, want.createFolders);
  if (!want.filterName.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, want.filterName.c_str());
    std::string_view rest = want.patterns;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view one = rest.substr(0, semi);
      if (!one.empty()) gtk_file_filter_add_pattern(filter, caseFoldGlob(one).c_str());
      // With no ';' left the rest becomes empty, so the last piece ends the loop.
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (want.kind == PickerSpec::Kind::Save) gtk_file_chooser_set_current_name(chooser, want.proposedName.c_str());
  return GObjectRef<GtkFileChooserNative>(dialog);
}

// Anything but ACCEPT (cancel, close, NONE) yields ""; so does a chooser that reports no filename.
std::string chosenPath(GtkFileChooserNative* dialog, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return {};
  g_autofree gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  return file ? file : "";
}

// A dialog shown for a caller on another thread, until it answers or the loop ends. Main thread only.
struct OpenDialog {
  // An untyped pointer lets one list hold both kinds; signal connection and disconnection only
  // need it as a GObject.
  gpointer dialog;  // the chooser (GtkFileChooserNative) or the box (GtkWidget)
  // Answers the caller and lets the dialog go; `ended`: taken down at the loop's end, unanswered.
  std::move_only_function<void(gint response, bool ended)> answer;
};
// Only main-thread code reads or changes this list, so it has no lock.
std::vector<std::unique_ptr<OpenDialog>> openDialogs;

// An entry that is no longer listed has already been answered or taken down, and is ignored.
// Ownership is taken out of the list, and the handler disconnected, before answer runs, so no
// later signal can reach a freed entry.
void onDialogResponse(gpointer dialog, gint response, gpointer data) {
  auto it = std::ranges::find(openDialogs, static_cast<OpenDialog*>(data), &std::unique_ptr<OpenDialog>::get);
  if (it == openDialogs.end()) return;
  std::unique_ptr<OpenDialog> open = std::move(*it);
  openDialogs.erase(it);
  g_signal_handlers_disconnect_by_data(dialog, open.get());
  open->answer(response, false);
}

// Keeps the dialog until it answers or closeOpenDialogs() takes it down.
void track(std::unique_ptr<OpenDialog> open) {
  // The entry's own address is the signal data; it stays valid while openDialogs owns the entry.
  g_signal_connect(open->dialog, "response", G_CALLBACK(onDialogResponse), open.get());
  openDialogs.push_back(std::move(open));
}

GtkWidget* makeErrorBox(const std::string& title, const std::string& text) {
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  // GTK 3 draws no picture for the message type by itself; an error box carries the error icon.
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_set(box, "message-type", GTK_MESSAGE_ERROR, nullptr);  // setting the image made it "other"
  // The added image is shown by hand: the main-thread path uses gtk_dialog_run, which does not
  // show the dialog's children for it.
  gtk_widget_show(icon);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  return box;
}

}  // namespace

std::string runPicker(const PickerSpec& want) {
  if (onMainThread()) {
    // Blocks in the chooser's own loop; the reference releases the chooser on return.
    GObjectRef<GtkFileChooserNative> dialog = makeChooser(want);
    return chosenPath(dialog.get(), gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())));
  }
  // The work owns the promise: work dropped at the loop's end breaks it, and the caller returns.
  std::promise<std::string> answer;
  std::future<std::string> chosen = answer.get_future();
  // The spec is copied into the work, and the chooser reference moves into answer, so the chooser
  // lives until it is answered.
  bool posted = postToMain([want, answer = std::move(answer)]() mutable {
    GObjectRef<GtkFileChooserNative> chooser = makeChooser(want);
    GtkFileChooserNative* dialog = chooser.get();
    track(std::make_unique<OpenDialog>(OpenDialog{
        .dialog = dialog,
        .answer =
            [chooser = std::move(chooser), answer = std::move(answer)](gint response, bool ended) mutable {
              GtkFileChooserNative* dialog = chooser.get();
              // Taken down at the loop's end, the chooser is still up and must be destroyed; after
              // a real response it has already closed.
              if (ended) gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
              // Fulfilling the promise is what releases the caller waiting in chosen.get().
              answer.set_value(ended ? std::string() : chosenPath(dialog, response));
              chooser.reset();
            },
    }));
    // Showing does not block; the "response" signal drives answer later.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  // A refused post means the loop has ended: "" at once.
  if (!posted) return {};
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    return {};
  }
}

void showErrorBox(const std::string& title, const std::string& text) {
  if (onMainThread()) {
    GtkWidget* box = makeErrorBox(title, text);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return;
  }
  std::promise<bool> closed;  // true once the user closed the box
  std::future<bool> done = closed.get_future();
  bool posted = postToMain([title, text, closed = std::move(closed)]() mutable {
    GtkWidget* box = makeErrorBox(title, text);
    track(std::make_unique<OpenDialog>(OpenDialog{
        .dialog = box,
        .answer =
            [box, closed = std::move(closed)](gint, bool ended) mutable {
              gtk_widget_destroy(box);
              // False when taken down unanswered, so the caller falls back to stderr.
              closed.set_value(!ended);
            },
    }));
    gtk_widget_show_all(box);
    gtk_window_present(GTK_WINDOW(box));
  });
  bool seen = false;
  if (posted) {
    try {
      seen = done.get();
    } catch (const std::future_error&) {
    }
  }
  // Reached when the post was refused, the work was dropped, or the box was taken down before the
  // user closed it.
  if (!seen) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void closeOpenDialogs() {
  // Swapping first leaves openDialogs empty, so a response arriving while the boxes come down
  // finds nothing and returns.
  std::vector<std::unique_ptr<OpenDialog>> open;
  open.swap(openDialogs);
  for (auto& d : open) {
    // Disconnecting before answer keeps destroying the dialog from re-entering onDialogResponse
    // for the same entry.
    g_signal_handlers_disconnect_by_data(d->dialog, d.get());
    d->answer(GTK_RESPONSE_NONE, true);
  }
}

}  // namespace plenko
