/*
 * Shows the run's status, transfer and speed labels as a single stdout line that is rewritten in
 * place, and prints message boxes and the final status. Every text or visibility change on a Line
 * calls Redraw. ShowBox and Finish clear the drawn line before they write, and output_ keeps their
 * writes and Redraw's writes from interleaving.
 */
#include "terminal_view.h"

#include <cstdio>

namespace brightmoor::tools {

TerminalView::TerminalView(bool interactive) : interactive_(interactive) {}

void TerminalView::Redraw() {
    // When not interactive nothing is drawn and lineShown_ stays false, so ClearLine writes
    // nothing either.
    if (!interactive_)
        return;
    std::string line = status_.text;
    for (const Line* part : {&transfer_, &speed_}) {
        if (part->visible && !part->text.empty())
            line += "  " + part->text;
    }
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    std::lock_guard lock(output_);
    // Carriage return, the line, and "erase to the end of the line".
    std::fprintf(stdout, "\r%s\x1b[K", line.c_str());
    std::fflush(stdout);
    lineShown_ = true;
}

// Callers already hold output_, so this method does not lock it again.
void TerminalView::ClearLine() {
    if (lineShown_) {
        std::fputs("\r\x1b[K", stdout);
        std::fflush(stdout);
        lineShown_ = false;
    }
}

void TerminalView::ShowBox(const std::string& text, const std::string& caption) {
    std::lock_guard lock(output_);
    ClearLine();
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

void TerminalView::Finish() {
    std::lock_guard lock(output_);
    ClearLine();
    if (!status_.text.empty())
        std::fprintf(stdout, "%s\n", status_.text.c_str());
    std::fflush(stdout);
}

}  // namespace brightmoor::tools
