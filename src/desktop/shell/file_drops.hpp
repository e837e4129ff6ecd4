// Files dragged onto a web view from another program.
//
// Every drag from outside the view is taken from WebKit, so that no drop ever loads as a
// page (WebKit's own handling would navigate to the dropped file); only drags that carry
// files reach the page, as enter, over, drop (with the local paths) and leave. Drags
// inside the page stay WebKit's.
// The program that a drop came from waits to hear whether it was used (a file manager shows a
// move or copy as done only then): the drop is answered once the page has been given it, and
// refused when it never is.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/shell/app.hpp"

typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkWidget GtkWidget;

namespace brevane_lib::shell {

// The answer a drop's drag source waits for: given once, by any copy; when the last copy goes
// unanswered, the drop is refused. An empty answer (not a drop) does nothing.
class DropAnswer {
public:
    DropAnswer() = default;
    // For the drop `context` made at `time` (the drop's own time).
    DropAnswer(GdkDragContext* context, unsigned time);
    void operator()(bool used) const;

private:
    struct Waiting;
    std::shared_ptr<Waiting> waiting_;
};

class FileDrops {
public:
    // `report` runs on the main thread with DragEnter, DragOver, DragDrop (the dropped
    // paths as operating-system strings, and the answer its drag source waits for) or
    // DragLeave.
    using Report = std::function<void(WindowEvent::Kind kind, std::vector<std::string> paths, DropAnswer answer)>;
    FileDrops(GtkWidget* view, Report report);
    ~FileDrops();
    FileDrops(const FileDrops&) = delete;
    FileDrops& operator=(const FileDrops&) = delete;

private:
    struct Signals;
    GtkWidget* view_;  // cleared when the view is finalized
    Report report_;
    bool inside_ = false;    // an external file drag is over the view
    bool dropping_ = false;  // a drop is waiting for its data
    bool leave_pending_ = false;
    unsigned leave_source_ = 0;  // the idle that reports a leave, while one is pending
};

}  // namespace brevane_lib::shell
