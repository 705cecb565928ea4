// The presentation queue's transition tables, its callbacks and bindings,
// and a seeded random run checked against the queue's invariants.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nvk/PresentationQueue.h"
#include "nvk/PresentationQueueBindings.h"

using namespace nvk;

namespace presentation_queue_tests {

using Queue = PresentationQueue<char>;

// A queue with a log of its callbacks ("E:B P:A D:A").
struct Logged {
    // The callbacks capture this pointer by value, so copies of the queue write into the same log
    // and do not depend on this object's address. It must be declared before the queue, whose
    // initialisers read it.
    std::shared_ptr<std::string> log = std::make_shared<std::string>();
    // Each entry starts from a std::string, so the plus signs append text and a character. The
    // space goes in front only when the log already holds an entry.
    Queue queue{[log = log](char v) { *log += std::string(log->empty() ? "" : " ") + "E:" + v; },
                [log = log](char v) { *log += std::string(log->empty() ? "" : " ") + "P:" + v; },
                [log = log](char v) { *log += std::string(log->empty() ? "" : " ") + "D:" + v; }};
};

// "I [] {}", "P(A) [B C] {A}", "D(A>B) [C] {}", "D(A) [] {A}": state, line, marks.
std::string describe(const Queue& q) {
    std::ostringstream out;
    // get_if gives null unless the state holds that alternative, so the final branch stands for a
    // queue that shows nothing.
    if (auto* p = std::get_if<Queue::PresentedView>(&q.state())) {
        out << "P(" << p->view << ")";
    } else if (auto* d = std::get_if<Queue::DismissingView>(&q.state())) {
        out << "D(" << d->view;
        if (d->nextPresentation) out << ">" << *d->nextPresentation;
        out << ")";
    } else {
        out << "I";
    }
    out << " [";
    for (std::size_t i = 0; i < q.enqueuedViews().size(); ++i) out << (i ? " " : "") << q.enqueuedViews()[i];
    out << "] {";
    // A sorted set fixes the order of the marks, so the text does not depend on the order in which
    // the queue iterates over them.
    std::set<char> marks(q.viewsRequiringManualOnDismiss().begin(), q.viewsRequiringManualOnDismiss().end());
    bool first = true;
    for (char m : marks) {
        out << (first ? "" : " ") << m;
        first = false;
    }
    out << "}";
    return out.str();
}

// Brings a queue into a described state through its own operations, then
// clears the log.
void setUp(Logged& l, const std::string& text) {
    Queue& q = l.queue;
    const auto open = text.find('['), close = text.find(']');
    const std::string line = text.substr(open + 1, close - open - 1);
    // The marks are cut off from the brace onwards, otherwise the capital letters of the state and
    // the line would be read as marks below.
    const std::string marks = text.substr(text.find('{'));
    if (text[0] == 'P') {
        // Enqueuing on an idle queue presents the view, which gives P(A).
        q.enqueue(text[2]);
    } else if (text[0] == 'D') {
        q.enqueue(text[2]);
        // Without the mark the dismissal would drop the view at once instead of leaving it in
        // dismissal. For "D(A>B) [C] {}" the steps give P(A) [] {A}, then P(A) [B] {A}, then
        // D(A>B) [] {}: the dismissal uses up the mark and takes B from the line as the next
        // presentation.
        q.markRequiresManualOnDismiss(text[2]);
        if (text[3] == '>') q.enqueue(text[4]);
        q.dismiss(text[2]);
    }
    // The line is filled after the state is in place. Some texts cannot be reached this way: for
    // "D(A) [B] {}" the queue takes B as its next presentation, and for "I [B] {}" it presents B.
    for (char c : line) {
        if (c != ' ') q.enqueue(c);
    }
    // Marks come last because a dismissal started above would use up the mark of the view it
    // dismisses.
    for (char c : marks) {
        if (c >= 'A' && c <= 'Z') q.markRequiresManualOnDismiss(c);
    }
    // A description that these operations cannot reach fails here, instead of letting a row start
    // from another state.
    ASSERT_EQ(describe(q), text);
    // The setup itself triggers callbacks, and a row compares only those of its own operation.
    l.log->clear();
}

// One transition. For e, p, d and f only the first letter of the views counts; for r the views are
// the set of letters to remove, and for R the string is not used except in the failure message.
struct Row {
    const char* before;
    char operation;  // e enqueue, p present, d dismiss, f finishDismissal, r removeAll (of the views named), R removeAll
    const char* views;
    const char* after;
    const char* callbacks;
};

// Each row gets a fresh queue, so the rows do not depend on their order. The EXPECT checks let
// later rows run after a mismatch, and the name tells which row it was.
void run(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        Logged l;
        setUp(l, row.before);
        switch (row.operation) {
            case 'e': l.queue.enqueue(row.views[0]); break;
            case 'p': l.queue.present(row.views[0]); break;
            case 'd': l.queue.dismiss(row.views[0]); break;
            case 'f': l.queue.finishDismissal(row.views[0]); break;
            case 'r': l.queue.removeAll([&](char w) { return std::string(row.views).find(w) != std::string::npos; }); break;
            case 'R': l.queue.removeAll(); break;
        }
        const std::string name = std::string(row.before) + " " + row.operation + " " + row.views;
        EXPECT_EQ(describe(l.queue), row.after) << name;
        EXPECT_EQ(*l.log, row.callbacks) << name;
    }
}

// An idle queue presents the view without an enqueue callback. A view already in the line keeps
// its single place but is still told as E:B, while enqueuing the shown view or the next
// presentation does nothing. During dismissal the first view fills the empty next slot silently,
// even if it is the one being dismissed; later ones go to the line.
TEST(PresentationQueueTests, EnqueueFollowsItsTable) {
    run({
        {"I [] {}", 'e', "A", "P(A) [] {}", "P:A"},
        {"P(A) [] {}", 'e', "A", "P(A) [] {}", ""},
        {"P(A) [] {}", 'e', "B", "P(A) [B] {}", "E:B"},
        {"P(A) [B C] {}", 'e', "B", "P(A) [B C] {}", "E:B"},
        {"D(A>B) [] {}", 'e', "B", "D(A>B) [] {}", ""},
        {"D(A) [] {}", 'e', "B", "D(A>B) [] {}", ""},
        {"D(A) [] {}", 'e', "A", "D(A>A) [] {}", ""},
        {"D(A>B) [] {}", 'e', "C", "D(A>B) [C] {}", "E:C"},
    });
}

// The view that gives way goes to the front of the line. If it is marked, it must first be
// dismissed, so the queue enters dismissal and keeps the mark for its return. Presenting a view
// that already waits leaves its place in the line: P(A) [B] becomes P(B) [A B]. Only presenting on
// an idle queue calls the present callback.
TEST(PresentationQueueTests, PresentFollowsItsTable) {
    run({
        {"I [] {}", 'p', "A", "P(A) [] {}", "P:A"},
        {"P(A) [] {}", 'p', "A", "P(A) [] {}", ""},
        {"P(A) [C] {}", 'p', "B", "P(B) [A C] {}", ""},
        {"P(A) [C] {A}", 'p', "B", "D(A>B) [A C] {A}", ""},
        {"P(A) [B] {}", 'p', "B", "P(B) [A B] {}", ""},
        {"D(A>B) [] {}", 'p', "B", "D(A>B) [] {}", ""},
        {"D(A>B) [D] {}", 'p', "C", "D(A>C) [B D] {}", ""},
        {"D(A) [] {}", 'p', "C", "D(A>C) [] {}", ""},
        {"D(A) [] {}", 'p', "A", "D(A>A) [] {}", ""},
    });
}

// The mark decides how the shown view goes: with it the queue waits in dismissal and uses up the
// mark, without it the first waiting view is shown at once and no callback is told. Dismissing the
// next presentation pulls the following one from the line, and dismissing the view already in
// dismissal does nothing. A waiting view that is dropped keeps its mark.
TEST(PresentationQueueTests, DismissFollowsItsTable) {
    run({
        {"P(A) [B C] {}", 'd', "B", "P(A) [C] {}", ""},
        {"P(A) [B C] {A}", 'd', "A", "D(A>B) [C] {}", ""},
        {"P(A) [] {A}", 'd', "A", "D(A) [] {}", ""},
        {"P(A) [B C] {}", 'd', "A", "P(B) [C] {}", ""},
        {"P(A) [] {}", 'd', "A", "I [] {}", ""},
        {"P(A) [B] {B}", 'd', "B", "P(A) [] {B}", ""},
        {"D(A>B) [C] {}", 'd', "A", "D(A>B) [C] {}", ""},
        {"D(A>B) [C] {B}", 'd', "B", "D(A>C) [] {}", ""},
        {"D(A>B) [] {}", 'd', "B", "D(A) [] {}", ""},
        {"D(A>B) [C D] {}", 'd', "D", "D(A>B) [C] {}", ""},
    });
}

// The report is accepted for the shown view as well as for one in dismissal, and is told before
// the presentation that follows. It does not clear a mark, as "I [] {A}" shows. Reports for a
// next, waiting or unknown view are ignored.
TEST(PresentationQueueTests, FinishDismissalFollowsItsTable) {
    run({
        {"P(A) [B C] {}", 'f', "A", "P(B) [C] {}", "D:A P:B"},
        {"P(A) [] {A}", 'f', "A", "I [] {A}", "D:A"},
        {"D(A>B) [C] {}", 'f', "A", "P(B) [C] {}", "D:A P:B"},
        {"D(A) [] {}", 'f', "A", "I [] {}", "D:A"},
        {"D(A>B) [C] {}", 'f', "B", "D(A>B) [C] {}", ""},
        {"P(A) [B] {}", 'f', "B", "P(A) [B] {}", ""},
        {"I [] {}", 'f', "A", "I [] {}", ""},
    });
}

// The line is filtered first, so a removed view cannot become the successor: removing A and B from
// P(A) [B C] shows C, not B. With R the line is already empty when the marked A is dismissed,
// which leaves D(A) without a next presentation.
TEST(PresentationQueueTests, RemoveAllDropsMatchesBeforeDismissing) {
    run({
        {"P(A) [B C] {}", 'r', "AB", "P(C) [] {}", ""},
        {"P(A) [B C] {A}", 'r', "B", "P(A) [C] {A}", ""},
        {"P(A) [B C] {A}", 'R', "", "D(A) [] {}", ""},
        // The next presentation is replaced by the first waiting view that
        // does not match; the view in dismissal is never tested.
        {"D(A>B) [C D E] {}", 'r', "ABC", "D(A>D) [E] {}", ""},
        {"D(A>B) [C] {}", 'r', "BC", "D(A) [] {}", ""},
        {"D(A>B) [] {}", 'r', "A", "D(A>B) [] {}", ""},
    });
}

TEST(PresentationQueueTests, PreemptedMarkedViewComesBackAfterThePreemptingOne) {
    Logged l;
    l.queue.enqueue('A');
    l.queue.markRequiresManualOnDismiss('A');
    // A is put back in the line and keeps its mark, because being preempted is not a dismissal.
    l.queue.present('B');
    EXPECT_EQ(describe(l.queue), "D(A>B) [A] {A}");
    l.queue.finishDismissal('A');
    EXPECT_EQ(describe(l.queue), "P(B) [A] {A}");
    // B has no mark, so A is shown again at once without a callback. That is why the log ends with
    // P:B.
    l.queue.dismiss('B');
    EXPECT_EQ(describe(l.queue), "P(A) [] {A}");
    EXPECT_EQ(*l.log, "P:A D:A P:B");
}

TEST(PresentationQueueTests, EqualityIgnoresCallbacksAndMarkOfAnItem) {
    Queue plain;
    Logged logged;
    // One queue has callbacks and the other has none, yet they compare equal.
    EXPECT_EQ(plain, logged.queue);
    logged.queue.markRequiresManualOnDismiss(std::optional(PresentationItem<char, NoPresentationItem>('A', {})));
    // An empty item marks nothing, so A from the call before stays the only mark.
    logged.queue.markRequiresManualOnDismiss(std::optional<PresentationItem<char, NoPresentationItem>>());
    EXPECT_EQ(describe(logged.queue), "I [] {A}");
    // Marks do take part in the comparison, even when both queues are idle.
    EXPECT_NE(plain, logged.queue);
}

// A caller may hand an operation an element of the queue itself: a waiting
// view, the shown one or the next presentation. The operations change the
// line and the state such an argument lives in, so they must copy it
// first. View cases on the heap let the sanitizer see a stale read; the
// line is full to its capacity so that putting a view back reallocates it.
TEST(PresentationQueueTests, OperationsTakeElementsOfTheQueueItself) {
    using Long = PresentationQueue<std::string>;
    // Forty characters exceed the small string buffer of the common standard libraries, so the
    // text lives on the heap. The checks below read only the first letter.
    const auto name = [](char c) { return std::string(40, c); };
    const auto line = [](const Long& q) {
        std::string out;
        for (const auto& v : q.enqueuedViews()) out += v[0];
        return out;
    };
    // Gives the state letter, the view and, in dismissal, the next view or a dash: "PC", "DAB" or
    // "DA-".
    const auto shown = [](const Long& q) {
        if (auto* p = std::get_if<Long::PresentedView>(&q.state())) return std::string("P") + p->view[0];
        if (auto* d = std::get_if<Long::DismissingView>(&q.state())) {
            return std::string("D") + d->view[0] + (d->nextPresentation ? (*d->nextPresentation)[0] : '-');
        }
        return std::string("I");
    };
    struct Case {
        const char* name;
        bool marked;   // A, shown, reached the user interface
        bool dismiss;  // A asked to go before the operation
        std::function<void(Long&)> operation;
        const char* state;
        const char* line;
    };
    // The cases start from P(A) with B, C, D and E waiting, or from D(A>B) with C, D and E if A
    // was asked to go. In the third case index 2 is therefore E, which replaces B as the next view
    // and sends B to the front: BCDE.
    const std::vector<Case> cases = {
        {"present a waiting view", false, false, [](Long& q) { q.present(q.enqueuedViews()[1]); }, "PC", "ABCDE"},
        {"present a waiting view over a marked one", true, false, [](Long& q) { q.present(q.enqueuedViews()[3]); },
         "DAE", "ABCDE"},
        {"present a waiting view over the next one", true, true, [](Long& q) { q.present(q.enqueuedViews()[2]); },
         "DAE", "BCDE"},
        {"dismiss a waiting view", false, false, [](Long& q) { q.dismiss(q.enqueuedViews()[0]); }, "PA", "CDE"},
        {"dismiss the shown view", true, false,
         [](Long& q) { q.dismiss(std::get<Long::PresentedView>(q.state()).view); }, "DAB", "CDE"},
        {"enqueue the view in dismissal", true, true,
         [](Long& q) { q.enqueue(std::get<Long::DismissingView>(q.state()).view); }, "DAB", "CDEA"},
        {"finish the view in dismissal", true, true,
         [](Long& q) { q.finishDismissal(std::get<Long::DismissingView>(q.state()).view); }, "PB", "CDE"},
    };
    for (const auto& c : cases) {
        Long q;
        q.enqueue(name('A'));
        for (char v : std::string("BCDE")) q.enqueue(name(v));
        // The mark must come before the dismissal, or A would be dropped at once and there would
        // be no view in dismissal to pass in.
        if (c.marked) q.markRequiresManualOnDismiss(name('A'));
        if (c.dismiss) q.dismiss(name('A'));
        c.operation(q);
        EXPECT_EQ(shown(q), c.state) << c.name;
        EXPECT_EQ(line(q), c.line) << c.name;
    }
}

// A queue kept in a box, with a binding that counts writes.
struct Owner {
    Logged logged;
    int writes = 0;
    // The getter hands out a copy, so a change reaches the owner only when it is written back.
    // Both functions hold this, so the owner must stay in place and outlive its bindings.
    ui::Binding<Queue> binding() {
        return ui::Binding<Queue>([this] { return logged.queue; }, [this](Queue q) {
            logged.queue = std::move(q);
            ++writes;
        });
    }
};

// Writing false ends at B in both cases. The marked view passes through dismissal and is then
// reported, hence D:A P:B; the empty braces show that the dismissal took the mark, since a report
// alone would have left it.
TEST(PresentationQueueTests, FalseIntoTheBooleanBindingCompletesTheDismissal) {
    for (bool marked : {true, false}) {
        Owner o;
        setUp(o.logged, marked ? "P(A) [B] {A}" : "P(A) [B] {}");
        auto shown = isPresentedBinding(o.binding(), 'A');
        EXPECT_TRUE(shown.get());
        shown.set(false);
        EXPECT_EQ(describe(o.logged.queue), "P(B) [] {}") << marked;
        EXPECT_EQ(*o.logged.log, marked ? "D:A P:B" : "") << marked;
        EXPECT_FALSE(shown.get());
        // Writing true presents C over the unmarked B, which goes to the front of the line.
        isPresentedBinding(o.binding(), 'C').set(true);
        EXPECT_EQ(describe(o.logged.queue), "P(C) [B] {}") << marked;
    }
}

TEST(PresentationQueueTests, ItemBindingFinishesAMarkedViewClosedByTheUser) {
    // Closing a marked view through the item binding must not leave the
    // queue waiting in dismissal for a report that never comes.
    Owner o;
    setUp(o.logged, "P(A) [B] {A}");
    // Only A has an item here, so the binding reads as empty as soon as another view is shown.
    auto mapping = [](char v) { return v == 'A' ? std::optional(NoPresentationItem{}) : std::nullopt; };
    auto item = itemBinding(o.binding(), mapping);
    ASSERT_TRUE(item.get().has_value());
    // Writing an item while one is shown leaves the queue as it is; only writing an empty value
    // closes the view.
    item.set(NoPresentationItem{});
    EXPECT_EQ(describe(o.logged.queue), "P(A) [B] {A}");
    item.set(std::nullopt);
    EXPECT_EQ(describe(o.logged.queue), "P(B) [] {}");
    EXPECT_EQ(*o.logged.log, "D:A P:B");
    EXPECT_FALSE(item.get().has_value());
    // B has no item in this mapping: a second close changes nothing.
    item.set(std::nullopt);
    EXPECT_EQ(describe(o.logged.queue), "P(B) [] {}");
}

TEST(PresentationQueueTests, ItemBindingDropsAnUnmarkedViewWithoutReport) {
    Owner o;
    setUp(o.logged, "P(A) [B C] {}");
    // The mapping covers A and B but not C. Clearing the item removes both covered views, so C
    // follows rather than B, and the unmarked A goes without a callback.
    auto item = itemBinding(o.binding(), [](char v) { return v != 'C' ? std::optional(int(v)) : std::nullopt; });
    EXPECT_EQ(item.get(), std::optional(int('A')));
    item.set(std::nullopt);
    EXPECT_EQ(describe(o.logged.queue), "P(C) [] {}");
    EXPECT_EQ(*o.logged.log, "");
}

TEST(PresentationQueueTests, SetPresentedItemDropsEveryViewTheMappingCovers) {
    Logged l;
    setUp(l, "P(A) [B C D] {A}");
    auto mapping = [](char v) { return v != 'C' ? std::optional(int(v)) : std::nullopt; };
    auto shown = l.queue.presentedItem(mapping);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->view, 'A');
    // Writing back the item that was just read must change nothing.
    l.queue.setPresentedItem(mapping, shown);
    EXPECT_EQ(describe(l.queue), "P(A) [B C D] {A}");
    // B and D leave the line before A is dismissed, so C becomes the next view. Unlike the item
    // binding, this call does not finish the dismissal, and the queue stays at D(A>C).
    l.queue.setPresentedItem(mapping, std::optional<PresentationItem<char, int>>());
    EXPECT_EQ(describe(l.queue), "D(A>C) [] {}");
    EXPECT_FALSE(l.queue.presentedItem(mapping));
}

// Random operations on five views; after each, the queue's invariants and
// the callbacks the operation told.
TEST(PresentationQueueTests, RandomOperationsKeepTheInvariants) {
    // The fixed seed, with plain remainders instead of a library distribution, repeats the same
    // steps on each run, so a step number in a failure can be reproduced.
    std::mt19937 random(20261214);
    Logged l;
    Queue& q = l.queue;
    // Gathers the views from the line and the state. A view can be in both, as A is in D(A>B) [A],
    // so the result is reduced to distinct letters.
    auto membersOf = [](const Queue& queue) {
        std::multiset<char> all(queue.enqueuedViews().begin(), queue.enqueuedViews().end());
        if (auto* p = std::get_if<Queue::PresentedView>(&queue.state())) all.insert(p->view);
        if (auto* d = std::get_if<Queue::DismissingView>(&queue.state())) {
            all.insert(d->view);
            if (d->nextPresentation) all.insert(*d->nextPresentation);
        }
        return std::set<char>(all.begin(), all.end());
    };
    for (int step = 0; step < 5000; ++step) {
        const Queue before = q;
        const int operation = int(random() % 7);
        const char v = char('A' + random() % 5);
        l.log->clear();
        switch (operation) {
            case 0: q.enqueue(v); break;
            case 1: q.present(v); break;
            case 2: q.dismiss(v); break;
            case 3: q.finishDismissal(v); break;
            // Removes the letters up to v: for C these are A, B and C, and for E all five.
            case 4: q.removeAll([v](char w) { return w <= v; }); break;
            case 5: q.markRequiresManualOnDismiss(v); break;
            // Aims the report at the presented view, which a random letter would often miss; v is
            // used when there is none.
            case 6: q.finishDismissal(q.presentedView().value_or(v)); break;
        }
        const std::string context = "step " + std::to_string(step) + " op " + std::to_string(operation) + " " + v +
                                    " from " + describe(before) + " to " + describe(q);
        const auto& line = q.enqueuedViews();
        // A duplicate would make the set smaller than the line. Only the line is checked, because
        // the shown view may also be waiting.
        ASSERT_EQ(std::set<char>(line.begin(), line.end()).size(), line.size()) << context;
        // Marks come only from marking and leave only when a dismissal starts.
        for (char m : q.viewsRequiringManualOnDismiss()) {
            ASSERT_TRUE(before.viewsRequiringManualOnDismiss().contains(m) || (operation == 5 && m == v)) << context;
        }
        for (char m : before.viewsRequiringManualOnDismiss()) {
            if (!q.viewsRequiringManualOnDismiss().contains(m)) {
                ASSERT_TRUE(operation == 2 || operation == 4) << context;
                auto* d = std::get_if<Queue::DismissingView>(&q.state());
                // The queue must now be in dismissal, and if m was the presented view, it must be
                // the one being dismissed.
                ASSERT_TRUE(d && (d->view == m || before.presentedView() != m)) << context;
            }
        }
        // Only a dismissal or a report takes a view away.
        if (operation <= 1 || operation == 5) {
            // Enqueuing, presenting and marking may move views around but not lose one: presenting
            // C in D(A>B) [D] gives D(A>C) [B D], where B is still present.
            auto after = membersOf(q);
            for (char w : membersOf(before)) {
                ASSERT_TRUE(after.contains(w)) << context;
            }
            if (operation <= 1) {
                ASSERT_TRUE(after.contains(v)) << context;
            }
        }
        // Callbacks: a report names the view that was shown or in dismissal
        // and comes first; a presentation leaves that view presented.
        const std::string& log = *l.log;
        if (log.starts_with("D:")) {
            const char d = log[2];
            auto* was = std::get_if<Queue::DismissingView>(&before.state());
            ASSERT_TRUE(before.presentedView() == d || (was && was->view == d)) << context;
            ASSERT_TRUE(operation == 3 || operation == 6) << context;
        }
        // The view's letter follows the two characters of the prefix, so "D:A P:B" has its P at 4
        // and the view at 6.
        if (auto p = log.rfind("P:"); p != std::string::npos) {
            ASSERT_EQ(q.presentedView(), log[p + 2]) << context;
        }
        if (log.starts_with("E:")) {
            ASSERT_TRUE(std::find(line.begin(), line.end(), log[2]) != line.end()) << context;
        }
        // Equality must agree with the text in both directions: a difference in state, line or
        // marks makes the queues unequal, and nothing else may.
        ASSERT_EQ(q == before, describe(q) == describe(before)) << context;
    }
}

}  // namespace presentation_queue_tests
