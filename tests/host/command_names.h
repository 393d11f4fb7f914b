#pragma once
// Every name of the command table, in the table's order.
namespace plenko::testing {

inline const char* const kCommandNames[] = {
    "ping",         "app_info",        "pick_pdf",        "pick_image",      "pick_folder",
    "pick_save",    "list_pdfs",       "pdf_page_count",  "load_settings",   "save_settings",
    "start_generate", "cancel_generate", "is_running",    "component_status", "reveal_path",
    "open_path",    "check_update",    "fetch_changelog", "run_update",      "download_update",
    "launch_update", "launch_file",    "reveal_update",   "load_logo",       "create_desktop_shortcut",
};

}  // namespace plenko::testing
