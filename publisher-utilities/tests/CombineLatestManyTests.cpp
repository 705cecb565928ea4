#include "nvk/CombineLatestMany.h"
#include "nvk/Map.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace nvk {
namespace combine_latest_many_tests {

using Subject = PassthroughSubject<int, std::string>;
using Row = std::vector<int>;

// The sends of one run: (source index, value); -1 finishes the source.
const std::vector<std::pair<int, int>> kScript{
    {3, 30}, {0, 1}, {9, 90}, {1, 10}, {2, 20}, {4, 40}, {5, 50}, {6, 60}, {7, 70}, {8, 80},
    {2, 21}, {0, 2}, {9, 91}, {5, -1}, {5, 51}, {7, 71}, {4, 41},
};

template <class Value>
Row flat(const Value& value) {
    if constexpr (std::is_same_v<Value, Row>) {
        return value;
    } else {
        return std::apply([](const auto&... v) { return Row{v...}; }, value);
    }
}

using Rows = AnyPublisher<Row, std::string>;
using Make = std::function<Rows(const std::vector<Subject>&)>;

// Runs the script over n subjects into the publisher that `make` builds.
std::pair<std::vector<Row>, int> play(std::size_t n, const Make& make) {
    std::vector<Subject> subjects(n);
    std::vector<Row> rows;
    int completions = 0;
    auto token = sink(make(subjects), [&](const Completion<std::string>&) { ++completions; },
                      [&](const Row& value) { rows.push_back(value); });
    for (auto [index, value] : kScript) {
        if (static_cast<std::size_t>(index) >= n) continue;
        if (value < 0) {
            subjects[index].sendCompletion(Completion<std::string>::finished());
        } else {
            subjects[index].send(value);
        }
    }
    for (auto& s : subjects) s.sendCompletion(Completion<std::string>::finished());
    return {rows, completions};
}

// A many-way combine, its tuples flattened into rows.
template <class P>
Rows rows(P publisher) {
    return eraseToAnyPublisher(map(std::move(publisher), [](const auto& value) { return flat(value); }));
}

// The same combination through nested two-way combines, flattened.
template <class P>
auto pairwise(const std::vector<Subject>& s, std::size_t n, P acc, std::size_t next) {
    if (next == n) return eraseToAnyPublisher(acc);
    auto joined = map(combineLatest(acc, s[next]), [](const std::tuple<Row, int>& t) {
        Row r = std::get<0>(t);
        r.push_back(std::get<1>(t));
        return r;
    });
    return pairwise(s, n, eraseToAnyPublisher(joined), next + 1);
}
AnyPublisher<Row, std::string> nested(const std::vector<Subject>& s, std::size_t n) {
    return pairwise(s, n, eraseToAnyPublisher(map(s[0], [](int v) { return Row{v}; })), 1);
}

TEST(CombineLatestManyTests, FiveToTenWayAndCollectionFormsMatchNestedTwoWayCombines) {
    struct Case {
        std::size_t n;
        std::pair<std::vector<Row>, int> many;
    };
    const std::vector<Case> cases{
        {5, play(5, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4])); })},
        {6, play(6, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5])); })},
        {7, play(7, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5], s[6])); })},
        {8, play(8, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7])); })},
        {9, play(9, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8])); })},
        {10, play(10, [](auto& s) { return rows(combineLatest(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9])); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const auto reference = play(c.n, [&](const auto& s) { return nested(s, c.n); });
        const auto collection = play(c.n, [](const auto& s) { return combineLatest(s); });
        ASSERT_FALSE(reference.first.empty());
        EXPECT_EQ(c.many, reference);
        EXPECT_EQ(collection, reference);
        EXPECT_EQ(reference.second, 1);
    }
    Subject a;
    auto five = combineLatest(a, a, a, a, Subject());
    EXPECT_EQ(five.a(), a);
}

TEST(CombineLatestManyTests, CollectionEdgeCasesAndFailure) {
    std::vector<Subject> none;
    int completions = 0, values = 0;
    auto t0 = sink(combineLatest(none), [&](const auto&) { ++completions; }, [&](const auto&) { ++values; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(values, 0);

    std::vector<Subject> one(1);
    std::vector<Row> rows;
    auto t1 = sink(combineLatest(one), [](const auto&) {}, [&](const Row& r) { rows.push_back(r); });
    one[0].send(4);
    EXPECT_EQ(rows, std::vector<Row>{{4}});

    std::vector<Subject> three(3);
    std::optional<std::string> failure;
    auto t3 = sink(combineLatest(three), [&](const Completion<std::string>& c) { failure = c.isFailure() ? c.error() : "finished"; },
                   [&](const Row&) {});
    three[2].send(1);
    three[1].sendCompletion(Completion<std::string>::failure("broken"));
    EXPECT_EQ(failure, std::string("broken"));
    EXPECT_EQ(three[0].subscriberCount() + three[2].subscriberCount(), 0u);
}

}  // namespace combine_latest_many_tests
}  // namespace nvk
