#pragma once
// Shell folders for tests that apply changes themselves.

#include <memory>
#include <string>
#include <vector>

#include "shell/folders/shell_folder.h"
#include "support/temp_dir.h"

namespace tests {

// Watchers that hand their changes to nobody.
inline shell_folder::WatcherOptions unheard_watcher() {
    shell_folder::WatcherOptions options;
    options.deliver = [](shell_folder::FolderChange) {};
    return options;
}

// A fresh folder holding the file "a.txt", open on the calling thread.
struct OneFileFolder {
    TempDir dir;
    std::shared_ptr<ShellFolder> folder;
    std::shared_ptr<ShellItem> item;

    OneFileFolder() {
        write_file(dir.file("a.txt"), "x");
        folder = ShellFolder::create(dir.path(), unheard_watcher());
        item = folder->items().at(0);
    }
    ~OneFileFolder() { folder->close(); }
};

}  // namespace tests
