#pragma once

#include <string>
#include <vector>

// Every problem that stands now in the authoring mode, one entry per file
// (or per other source, such as the folder's watch), in the order they
// first came. An entry stays until its file loads clean; a later good
// reload of another file leaves it alone.
class ProblemList {
public:
    // The file's problem is now these lines (empty lines: none).
    void set(const std::string& file, std::vector<std::string> lines);
    void set(const std::string& file, const std::string& line) { set(file, std::vector<std::string>{line}); }
    void clear(const std::string& file) { set(file, std::vector<std::string>{}); }
    bool has(const std::string& file) const;
    // The files with a problem, in order.
    std::vector<std::string> files() const;

    // Every line, in order; past maxLines the last one says how many more.
    std::vector<std::string> lines(size_t maxLines) const;

private:
    struct Entry {
        std::string file;
        std::vector<std::string> lines;
    };
    std::vector<Entry> entries_;
};

// The file a reload line is about: the word after "reload " or "error "
// up to the first ": " ("error cards\b.png: missing" → "cards\b.png").
// Empty for any other line.
std::string file_of_report(const std::string& line);
