/*
 * Builds the message box and the open and save dialogs from ordinary controls on a Form and runs
 * them modally. When the backend supplies a scripted answer, that answer is returned and no window
 * is made. Message text is first cut to the work area by fitMessageText, which measures with a
 * scratch canvas and shortens wide lines through fitLine. The file dialog moves between folders by
 * changing dir_ and calling fill(), and accept() is where a choice is checked and written to the
 * caller's options.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/Buttons.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/StdControls.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace ui {
namespace fs = std::filesystem;
namespace {

// Works byte by byte. The cast matters because tolower is undefined for negative values other than
// EOF, which a signed char can hold.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A size laid out at 96 ppi at the density the form draws its text at: the dialogs grow with
// their fonts on a dense display (an application fixed at 96 keeps them as laid out).
int px(const Form& f, int n) {
    // Adding 48, half of 96, rounds to nearest: 75 at 120 ppi gives 9048 / 96 = 94.
    return (n * f.ppi() + 48) / 96;
}

// Keeps the form's size, so the size must be set before this call.
void centre(Form& f) {
    const Rect w = f.application().workArea();
    f.setBounds(w.left + (w.width() - f.width()) / 2, w.top + (w.height() - f.height()) / 2, f.width(),
                f.height());
}

struct FilterEntry {
    std::string description;
    std::vector<std::string> patterns;
};

// Reads "description|patterns" pairs, with patterns separated by ";". "Text|*.txt;*.md|All|*"
// gives two entries, the first with two patterns. A last part without a partner is dropped, and an
// empty filter yields the "All files" entry, so the result has at least one entry.
std::vector<FilterEntry> parseFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t s = 0;
    for (;;) {
        const size_t e = filter.find('|', s);
        parts.push_back(filter.substr(s, e == std::string::npos ? std::string::npos : e - s));
        if (e == std::string::npos) break;
        s = e + 1;
    }
    std::vector<FilterEntry> out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        FilterEntry f{parts[i], {}};
        size_t p = 0;
        const std::string& pat = parts[i + 1];
        for (;;) {
            const size_t e = pat.find(';', p);
            std::string one = pat.substr(p, e == std::string::npos ? std::string::npos : e - p);
            if (!one.empty()) f.patterns.push_back(one);
            if (e == std::string::npos) break;
            p = e + 1;
        }
        out.push_back(std::move(f));
    }
    if (out.empty()) out.push_back({"All files", {"*"}});
    return out;
}

// A star either stands for nothing or takes one more character and stays. For "a*c" on "abc" the
// star first tries nothing, fails on "b", takes it, and then "c" meets "c". The test for the end
// of s must precede the last line, or "?" would match the terminator.
bool wildcard(const char* p, const char* s) {
    if (!*p) return !*s;
    if (*p == '*') return wildcard(p + 1, s) || (*s && wildcard(p, s + 1));
    if (!*s) return false;
    return (*p == '?' || *p == *s) && wildcard(p + 1, s + 1);
}

// Holds a reference to the caller's options, which must outlive the dialog.
class FileDialog : public Form {
public:
    FileDialog(Application& app, FileDialogOptions& o, bool save)
        : Form(&app), options_(o), save_(save), filters_(parseFilter(o.filter)) {
        setCaption(!o.title.empty() ? o.title : save ? "Save As" : "Open");
        setBorderStyle(BorderStyle::Dialog);
        setBounds(0, 0, px(*this, 480), px(*this, 360));
        font.color = colors::Black;
        folder_ = &add<Label>();
        place(*folder_, 8, 8, 464, 18);
        folder_->showAccelChar = false;
        list_ = &add<ListBox>();
        place(*list_, 8, 30, 464, 220);
        list_->tabOrder = 2;
        auto& nameLabel = add<Label>("File &name:");
        place(nameLabel, 8, 260, 80, 23);
        nameLabel.centerVertically = true;
        name_ = &add<Edit>();
        place(*name_, 90, 260, 382, 23);
        name_->tabOrder = 0;
        types_ = &add<ListBox>();
        place(*types_, 8, 290, 296, 58);
        types_->tabOrder = 3;
        for (auto& f : filters_) types_->addItem(f.description);
        // parseFilter never returns an empty list, so the upper bound is at least 0, as std::clamp
        // requires.
        types_->setItemIndex(std::clamp(o.filterIndex, 0, int(filters_.size()) - 1));
        auto& ok = add<Button>(save ? "&Save" : "&Open");
        place(ok, 316, 322, 75, 25);
        ok.tabOrder = 1;
        ok.setDefault(true);
        // The button calls accept() instead of carrying a result, because a folder name or a
        // refused file must leave the dialog open.
        ok.onClick = [this] { accept(); };
        auto& cancel = add<Button>("Cancel");
        place(cancel, 397, 322, 75, 25);
        cancel.modalResult = modal::Cancel;
        cancel.setCancel(true);
        cancel.tabOrder = 4;

        // The initial folder wins over the folder of the given file name; if the choice is empty
        // or no directory, the current one is used. The path is made absolute so that "[..]" can
        // climb by parent_path().
        fs::path start = o.initialDir.empty() ? fs::path(o.fileName).parent_path() : fs::path(o.initialDir);
        std::error_code ec;
        if (start.empty() || !fs::is_directory(start, ec)) start = fs::current_path(ec);
        dir_ = fs::absolute(start, ec);
        name_->setText(fs::path(o.fileName).filename().string());
        list_->onSelectionChange = [this] {
            const int i = list_->itemIndex();
            // Only files (value 0) go into the name field; selecting a folder leaves the typed
            // name alone.
            if (i >= 0 && list_->items()[size_t(i)].value == 0)
                name_->setText(list_->items()[size_t(i)].text);
        };
        list_->onDblClick = [this] { open(list_->itemIndex()); };
        types_->onSelectionChange = [this] { fill(); };
        fill();
        centre(*this);
    }

private:
    void place(Control& c, int x, int y, int w, int h) {
        c.setBounds(px(*this, x), px(*this, y), px(*this, w), px(*this, h));
    }
    // Lists dir_ anew with the selected type's patterns: "[..]", then folders, then files. Folders
    // are not filtered.
    void fill() {
        folder_->setCaption(dir_.string());
        std::vector<ListBox::Item> dirs, files;
        std::error_code ec;
        const int fi = std::max(0, types_->itemIndex());
        // With the error_code forms, a folder that cannot be read ends the loop instead of
        // throwing, and the list shows what was gathered until then.
        for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            if (n.empty() || n[0] == '.') continue;
            // A separate code, so that trouble with one entry does not end the loop. Such an entry
            // counts as a file.
            std::error_code e2;
            if (it->is_directory(e2)) {
                dirs.push_back({"[" + n + "]", 1});
            } else {
                bool match = false;
                for (auto& p : filters_[size_t(fi)].patterns) match = match || matchesPattern(n, p);
                if (match) files.push_back({n, 0});
            }
        }
        auto byName = [](const ListBox::Item& a, const ListBox::Item& b) {
            return lower(a.text) < lower(b.text);
        };
        std::sort(dirs.begin(), dirs.end(), byName);
        std::sort(files.begin(), files.end(), byName);
        std::vector<ListBox::Item> all;
        // At the root there is no folder above to offer.
        if (dir_.has_parent_path() && dir_ != dir_.root_path()) all.push_back({"[..]", 2});
        all.insert(all.end(), dirs.begin(), dirs.end());
        all.insert(all.end(), files.begin(), files.end());
        list_->setItems(std::move(all));
    }

    // The item's value picks the action: 2 goes up, 1 enters the folder, 0 accepts the file.
    // fill() replaces the list's items, so the item must not be read after it.
    void open(int i) {
        if (i < 0) return;
        const ListBox::Item& it = list_->items()[size_t(i)];
        if (it.value == 2) {
            dir_ = dir_.parent_path();
            fill();
        } else if (it.value == 1) {
            // Strips the brackets fill() added: "[docs]" has 6 characters, and substr(1, 4) gives
            // "docs".
            dir_ /= it.text.substr(1, it.text.size() - 2);
            fill();
        } else {
            name_->setText(it.text);
            accept();
        }
    }

    // Checks the typed name in steps, each of which may keep the dialog open. A relative name
    // counts from dir_, and a folder is entered rather than returned.
    void accept() {
        const std::string typed = name_->text();
        if (typed.empty()) return;
        fs::path p = fs::path(typed).is_absolute() ? fs::path(typed) : dir_ / typed;
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            dir_ = fs::absolute(p, ec);
            name_->setText({});
            fill();
            return;
        }
        // Comes before the checks below so that they test the final name. With the default "txt",
        // "notes" becomes "notes.txt" while "notes.md" stays.
        if (!p.has_extension() && !options_.defaultExt.empty()) p += "." + options_.defaultExt;
        if (options_.mustExist && !fs::exists(p, ec)) {
            messageDialog(application(), p.string() + "\rFile not found.", MessageType::Warning, buttons::Ok);
            return;
        }
        if (save_ && options_.overwritePrompt && fs::exists(p, ec) &&
            messageDialog(application(), p.string() + " already exists.\rDo you want to replace it?",
                          MessageType::Confirmation, buttons::Yes | buttons::No) != modal::Yes)
            return;
        // The options are written only once every check has passed, so a cancelled dialog leaves
        // them as they were.
        options_.fileName = p.string();
        options_.filterIndex = std::max(0, types_->itemIndex());
        setModalResult(modal::Ok);
    }

    FileDialogOptions& options_;
    bool save_;
    // Runs parallel to the rows of types_, whose index selects the entry.
    std::vector<FilterEntry> filters_;
    // The folder shown; fill() must follow each change.
    fs::path dir_;
    Label* folder_;
    ListBox* list_;
    ListBox* types_;
    Edit* name_;
};

// A scripted answer changes only the file name, and only when its result is Ok.
bool runFileDialog(Application& app, FileDialogOptions& o, bool save) {
    if (auto a = app.backend().scriptedAnswer()) {
        if (a->result != modal::Ok) return false;
        o.fileName = a->fileName;
        return true;
    }
    FileDialog d(app, o, save);
    return d.showModal() == modal::Ok;
}

// A line too wide for maxWidth. With a path in it (the text from its first to its last separator)
// the folders lose their middle, as far as needed, and the rest stays: the head, the file name and
// the reason after it. Where that is not enough such a line keeps its end ("..." and the longest
// tail that fits); a line without a path keeps its head (an expression's start tells where the
// error lies). Cuts fall on characters' starts.
template <class Width>
std::string fitLine(const std::string& line, int maxWidth, const Width& width) {
    // Byte offsets of the character boundaries in [from, to], both ends included.
    auto boundaries = [&](size_t from, size_t to) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped: for "aéb" the
        // boundaries are 0, 1, 3 and 4.
        std::vector<size_t> at{from};
        for (size_t k = from + 1; k < to; ++k)
            if ((static_cast<unsigned char>(line[k]) & 0xC0) != 0x80) at.push_back(k);
        if (to > from) at.push_back(to);
        return at;
    };
    // The largest n in [0, most] with fits(n), fits being monotonic; 0 when none fits.
    auto largest = [](size_t most, const auto& fits) {
        // lo is 0 or known to fit, and hi is taken not to fit. With most = 8 and 5 the largest
        // that fits, mid runs 4, 6, 5 and lo ends at 5.
        size_t lo = 0, hi = most + 1;
        while (lo + 1 < hi) {
            const size_t mid = (lo + hi) / 2;
            (fits(mid) ? lo : hi) = mid;
        }
        return lo;
    };
    auto fits = [&](const std::string& s) { return width(s) <= maxWidth; };
    const size_t first = line.find_first_of("/\\");
    const size_t last = line.find_last_of("/\\");
    // Takes two separators at least; a line with a single one is treated as having no path.
    if (first != std::string::npos && first < last) {
        // n characters of the folders kept, the larger half before the cut.
        const std::vector<size_t> at = boundaries(first + 1, last);
        const size_t count = at.size() - 1;
        // For "/abcdef/x" and n = 3, two folder characters stay before the dots and one after:
        // "/ab...f/x".
        auto cut = [&](size_t n) {
            return line.substr(0, at[(n + 1) / 2]) + "..." + line.substr(at[count - n / 2]);
        };
        // cut(0) drops all the folder text and is the shortest form. If even that is too wide, the
        // tail is kept instead.
        if (fits(cut(0))) return cut(largest(count, [&](size_t n) { return fits(cut(n)); }));
        const std::vector<size_t> all = boundaries(0, line.size());
        const size_t n = largest(
            all.size() - 1, [&](size_t m) { return fits("..." + line.substr(all[all.size() - 1 - m])); });
        return "..." + line.substr(all[all.size() - 1 - n]);
    }
    const std::vector<size_t> all = boundaries(0, line.size());
    const size_t n = largest(all.size() - 1, [&](size_t m) { return fits(line.substr(0, all[m]) + "..."); });
    return line.substr(0, all[n]) + "...";
}

} // namespace

// Splits the text into lines, limits their number to the height, then shortens each line that is
// too wide. The result is joined with "\r" whatever breaks came in.
std::string fitMessageText(const FontSpec& font, int ppi, const std::string& text, int maxWidth,
                           int maxHeight) {
    Bitmap scratch(1, 1);
    Canvas c(scratch, ppi);
    c.font = font;
    auto width = [&](const std::string& line) {
        Rect r{0, 0, 0, 0};
        // An empty line is measured as a blank. NoPrefix counts "&" as a shown character, matching
        // the label that displays the text.
        c.drawText(r, line.empty() ? " " : line, text::CalcRect | text::NoPrefix);
        return r.width();
    };
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find_first_of("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        // A "\r\n" pair is one break, while "\n\n" leaves an empty line between.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    // At least one line stays, and the inner max avoids dividing by zero. If 3 of 5 lines fit, two
    // are kept and the third becomes "...".
    const size_t keep = size_t(std::max(1, maxHeight / std::max(1, c.textHeight())));
    if (lines.size() > keep) {
        lines.resize(keep);
        lines.back() = "...";
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        if (width(line) > maxWidth) line = fitLine(line, maxWidth, width);
        out += (i ? "\r" : "") + line;
    }
    return out;
}

bool matchesPattern(const std::string& name, const std::string& pattern) {
    // "*.*" also takes names without a dot, which wildcard() would refuse.
    if (pattern == "*.*" || pattern == "*") return true;
    return wildcard(lower(pattern).c_str(), lower(name).c_str());
}

int messageDialog(Application& app, const std::string& text, MessageType type, unsigned which,
                  const std::string& caption) {
    if (auto a = app.backend().scriptedAnswer()) return a->result;
    Form f(&app);
    // Indexed by MessageType, so the order must follow that enum.
    static const char* const titles[] = {"Warning", "Error", "Information", "Confirmation", ""};
    f.setCaption(!caption.empty() ? caption : titles[int(type)]);
    f.setBorderStyle(BorderStyle::Dialog);
    f.setStayOnTop(true);
    f.font.color = colors::Black;
    // The box with its margins and buttons stays on the screen.
    const Rect work = app.workArea();
    auto& label = f.add<Label>(fitMessageText(f.font, f.ppi(), text, work.width() - 80, work.height() - 120));
    label.showAccelChar = false;
    label.autoSize = true;
    label.adjustSize();
    struct Choice {
        unsigned flag;
        const char* caption;
        int result;
    };
    // The table's order fixes the order of the buttons and their tabbing, whatever way the flags
    // were combined.
    static const Choice choices[] = {{buttons::Yes, "&Yes", modal::Yes},
                                     {buttons::No, "&No", modal::No},
                                     {buttons::Ok, "OK", modal::Ok},
                                     {buttons::Cancel, "Cancel", modal::Cancel},
                                     {buttons::Abort, "&Abort", modal::Abort},
                                     {buttons::Retry, "&Retry", modal::Retry},
                                     {buttons::Ignore, "&Ignore", modal::Ignore}};
    std::vector<Button*> row;
    for (const Choice& c : choices) {
        if (!(which & c.flag)) continue;
        auto& b = f.add<Button>(c.caption);
        b.modalResult = c.result;
        b.tabOrder = int(row.size());
        row.push_back(&b);
    }
    // Flags that name no button still give an OK, so the box has something to press.
    if (row.empty()) {
        auto& b = f.add<Button>("OK");
        b.modalResult = modal::Ok;
        row.push_back(&b);
    }
    const int bw = px(f, 75), bh = px(f, 25), gap = px(f, 8);
    const int rowWidth = int(row.size()) * bw + (int(row.size()) - 1) * gap;
    // For Yes and No at 96 ppi the row is 2 * 75 + 8 = 158. With a label 150 wide both sums are
    // 190, so the minimum of 240 wins and the buttons start at 41 and 124.
    const int w = std::max({rowWidth + px(f, 32), label.width() + px(f, 40), px(f, 240)});
    label.setBounds(px(f, 20), px(f, 18), label.width(), label.height());
    const int by = label.bounds().bottom + px(f, 18);
    for (size_t i = 0; i < row.size(); ++i)
        row[i]->setBounds((w - rowWidth) / 2 + int(i) * (bw + gap), by, bw, bh);
    f.setBounds(0, 0, w, by + bh + px(f, 12));
    centre(f);
    row.front()->setDefault(true);
    for (Button* b : row)
        if (b->modalResult == modal::Cancel) b->setCancel(true);
    // A lone button takes the cancel role too, unless the form already has a cancel control.
    if (!f.cancelControl && row.size() == 1) row.front()->setCancel(true);
    const int r = f.showModal();
    // A box offering No but not Cancel reports a cancelled dialog as No, so the caller gets one of
    // the answers it offered.
    if (r == modal::Cancel && !(which & buttons::Cancel) && (which & buttons::No)) return modal::No;
    return r;
}

// Without save the question about replacing a file is not asked; mustExist still applies.
bool openFileDialog(Application& app, FileDialogOptions& o) {
    return runFileDialog(app, o, false);
}

bool saveFileDialog(Application& app, FileDialogOptions& o) {
    return runFileDialog(app, o, true);
}

} // namespace ui
