#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Native open-file, save-file and select-folder dialogs that never block the caller.
// showDialog hands a copy of the settings to a thread of its own, which runs zenity (started
// with an argument vector, never through a shell) and detaches from the chooser; the caller polls
// isOpen / isDone / isCancelled every frame. Without a display or without zenity a dialog ends at
// once as cancelled. Dialogs still open when the process exits are ended and their processes
// reaped by an exit handler.
//
// A chooser is used from one thread; each dialog thread owns its settings and shares only its
// result (written before `done` is set, read only after `done` was seen).
class FileChooser
{
public:
    enum DialogType : int
    {
        OpenFile = 0,
        SaveFile = 1,
        SelectFolder = 2
        // any other value shows nothing and finishes without a selection
    };

    struct Settings
    {
        std::string title;
        std::string defaultPath;
        std::string filterDescription;
        std::vector<std::string> filterPatterns;
        bool multiSelectAllowed = false;
    };

    struct Result
    {
        std::atomic<bool> done{false};
        std::vector<std::string> selectedFiles;
    };

    FileChooser();
    // Detaches a dialog that is still open; it runs on into its own result.
    ~FileChooser();
    FileChooser(const FileChooser&) = delete;
    FileChooser& operator=(const FileChooser&) = delete;

    void setTitle(std::string title);
    // Ignored when the text holds a backquote, a quote, a double quote, '$', a line feed or a
    // carriage return: the previous default path stays.
    void setDefaultPath(std::string path);
    void setFilterDescription(std::string description);
    void setFilterPatterns(std::vector<std::string> patterns);
    void setMultiSelectAllowed(bool allowed);
    // When on, each dialog starts at the last path chosen in the one before.
    void setAutoSetDefault(bool enabled);

    const std::string& getTitle() const { return settings.title; }
    const std::string& getDefaultPath() const { return settings.defaultPath; }
    const std::string& getFilterDescription() const { return settings.filterDescription; }
    const std::vector<std::string>& getFilterPatterns() const { return settings.filterPatterns; }
    bool isMultiSelectAllowed() const { return settings.multiSelectAllowed; }
    bool isAutoSetDefault() const { return autoSetDefault; }

    // Starts a dialog; false, with nothing changed, while the previous one is open. Thread
    // failures raise std::system_error.
    bool showDialog(DialogType type);

    bool isOpen() const;
    // Finished with at least one path (and not cleared since).
    bool isDone() const;
    // Finished without a path: cancelled, or no dialog could be shown (and not cleared since).
    bool isCancelled() const;
    // The paths while isDone; otherwise a shared empty list.
    const std::vector<std::string>& getSelectedFiles() const;
    // The last of those paths; otherwise a shared empty string.
    const std::string& getSelectedFile() const;
    // Forgets the finished result until the next dialog; does nothing while a dialog is open.
    void clear();
    // Blocks until the open dialog has finished (joins its thread); returns at once otherwise.
    void wait();

    // The zenity argument vector (without the program name) for a dialog; empty for a type that
    // shows nothing.
    static std::vector<std::string> buildArguments(DialogType type, const Settings& settings);
    // True when the text may become a default path.
    static bool isAllowedDefaultPath(const std::string& path);

private:
    static void runDialog(DialogType type, Settings settings, std::shared_ptr<Result> result);

    Settings settings;
    bool autoSetDefault = true;
    bool cleared = false;
    std::thread thread;
    std::shared_ptr<Result> result;
};
