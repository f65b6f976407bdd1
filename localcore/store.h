#pragma once
// The local Core's records: named tables of records by key, in memory and, with a data folder, one
// private file per table ("<table>.tsv") replaced atomically and durably on every change.
// Not locked: the Core calls it under its own lock.
#include <map>
#include <string>
#include <vector>

namespace localcore {

// One record: its fields, any text each (tabs, line breaks and backslashes are escaped on disk).
using Record = std::vector<std::string>;
// A table: records by key, in key order.
using Table = std::map<std::string, Record>;

class Store {
public:
    // A store in memory only.
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Uses `folder` (made when missing, kept 0700, its files 0600, locked while the store lives) and
    // reads every table in it. "" on success, else why the folder can't be used; the store stays in
    // memory then.
    [[nodiscard]] std::string open(const std::string& folder);
    bool keeps_files() const { return m_folder_fd >= 0; }

    // The table; empty when it has no records. Table names are lower-case letters, digits and "_".
    const Table& table(const std::string& name);
    // The record, or nullptr.
    const Record* find(const std::string& name, const std::string& key);

    // Each change is written before it is made: "" on success, else why the file could not be
    // written, and then neither the file nor the table changed.
    [[nodiscard]] std::string put(const std::string& name, const std::string& key, Record record);
    [[nodiscard]] std::string erase(const std::string& name, const std::string& key);
    [[nodiscard]] std::string replace(const std::string& name, Table table);

private:
    std::string write_file(const std::string& name, const Table& table);
    std::string read_file(const std::string& file, int fd);

    int m_folder_fd = -1;
    std::string m_folder;
    std::map<std::string, Table> m_tables;
};

} // namespace localcore
