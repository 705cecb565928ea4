/*
 * Pins down how a two-sided value is read from and written to JSON. The left type is tried first,
 * the right type gets what the left refused, and when both refuse, an error carrying both causes
 * is thrown. decodedSide turns each outcome into a short string, so that one table can drive many
 * pairs of types. The other tests cover encoding, equality, hashing and an empty value that
 * decodes from unrelated JSON.
 */
#include "nvk/EitherJSON.h"
#include "nvk/EmptyValue.h"

#include <gtest/gtest.h>

#include "nvk/JSON.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nvk {
namespace either_tests {

using IntOrText = Either<long, std::string>;

// "left <payload>", "right <payload>" or "error" for the JSON text.
template <class L, class R>
std::string decodedSide(const char* text) {
    try {
        const auto either = nlohmann::json::parse(text).get<Either<L, R>>();
        // The payload is written back as JSON so that the text also shows its type: 5.0 taken as
        // an int prints 5, while -3000000000 taken as a double prints -3000000000.0.
        if (const auto* left = either.leftValue()) return "left " + nlohmann::json(*left).dump();
        return "right " + nlohmann::json(*either.rightValue()).dump();
    } catch (const Error& error) {
        // A wrong payload type fails the test here, yet "error" is still returned so that the
        // remaining rows run.
        EXPECT_NE(error.as<EitherCodableError>(), nullptr) << text;
        return "error";
    }
}

TEST(EitherTests, DecodesLeftFirstThenRightAndReportsBothErrors) {
    const auto number = nlohmann::json::parse("5").get<IntOrText>();
    ASSERT_TRUE(number.isLeft());
    EXPECT_EQ(*number.leftValue(), 5);

    const auto text = nlohmann::json::parse(R"("5")").get<IntOrText>();
    ASSERT_TRUE(text.isRight());
    EXPECT_EQ(*text.rightValue(), "5");

    // Both sides could hold this string, so only the order of the attempts decides the result.
    const auto both = nlohmann::json::parse(R"("x")").get<Either<std::string, std::string>>();
    EXPECT_TRUE(both.isLeft());

    try {
        (void)nlohmann::json::parse(R"({"a":1})").get<IntOrText>();
        FAIL() << "expected EitherCodableError";
    } catch (const Error& error) {
        const auto* payload = error.as<EitherCodableError>();
        ASSERT_NE(payload, nullptr);
        // Both causes must be present before the description below is read through the pointer.
        ASSERT_TRUE(payload->leftError && payload->rightError);
        EXPECT_NE(payload->leftError->description(), "");
        EXPECT_EQ(error.domain(), "CoreUtilities.EitherCodableError");
    }
}

TEST(EitherTests, ASideTakesOnlyValuesItHoldsExactly) {
    struct Case {
        const char* types;
        std::function<std::string(const char*)> decode;
        const char* json;
        const char* expected;
    };
    const auto intOrDouble = decodedSide<int, double>;
    const auto uint32OrInt64 = decodedSide<std::uint32_t, std::int64_t>;
    const auto intOrBool = decodedSide<int, bool>;
    const auto boolOrInt = decodedSide<bool, int>;
    const auto intOrText = decodedSide<int, std::string>;
    // Rows sit on the limits of the left type. 4294967295 is the largest uint32 and stays left,
    // while 4294967296 is one too many and goes right. A value that neither side takes, such as
    // true for int and double, gives "error".
    const std::vector<Case> cases{
        {"int|double", intOrDouble, "5", "left 5"},
        {"int|double", intOrDouble, "5.0", "left 5"},
        {"int|double", intOrDouble, "5.5", "right 5.5"},
        {"int|double", intOrDouble, "1e30", "right 1e+30"},
        {"int|double", intOrDouble, "-3000000000", "right -3000000000.0"},
        {"int|double", intOrDouble, "true", "error"},
        {"uint32|int64", uint32OrInt64, "-1", "right -1"},
        {"uint32|int64", uint32OrInt64, "4294967295", "left 4294967295"},
        {"uint32|int64", uint32OrInt64, "4294967296", "right 4294967296"},
        {"int|bool", intOrBool, "true", "right true"},
        {"int|bool", intOrBool, "1", "left 1"},
        {"bool|int", boolOrInt, "1", "right 1"},
        {"bool|int", boolOrInt, "false", "left false"},
        {"int|text", intOrText, R"("5")", R"(right "5")"},
        {"int|text", intOrText, "null", "error"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decode(c.json), c.expected) << c.types << " from " << c.json;
}

TEST(EitherTests, EncodesThePayloadAlone) {
    EXPECT_EQ(nlohmann::json(IntOrText::right("hi")).dump(), R"("hi")");
    EXPECT_EQ(nlohmann::json(IntOrText::left(5)).dump(), "5");
}

TEST(EitherTests, CasesNeverCompareEqualAndHashFeedsTheCaseFirst) {
    using Ints = Either<int, int>;
    EXPECT_NE(Ints::left(1), Ints::right(1));
    EXPECT_EQ(Ints::left(1), Ints::left(1));
    EXPECT_NE(std::hash<Ints>{}(Ints::left(1)), std::hash<Ints>{}(Ints::right(1)));
    // The hash is rebuilt by hand: start from 0, mix in 1 for the right case, then the payload 1.
    // Without the case in the mix, left(1) and right(1) would hash alike.
    std::size_t expected = 0;
    hashCombine(expected, std::size_t{1});
    hashCombine(expected, 1);
    EXPECT_EQ(std::hash<Ints>{}(Ints::right(1)), expected);
}

TEST(EitherTests, EmptyValueEncodesAsAnEmptyObjectAndDecodesFromAnything) {
    EXPECT_EQ(nlohmann::json(EmptyValue{}).dump(), "{}");
    for (const char* body : {"null", "[]", R"({"a":[1,2]})", "3"}) {
        EXPECT_NO_THROW((void)nlohmann::json::parse(body).get<EmptyValue>()) << body;
    }
    EXPECT_EQ(EmptyValue{}, EmptyValue{});
    EXPECT_EQ(std::hash<EmptyValue>{}(EmptyValue{}), std::hash<EmptyValue>{}(EmptyValue{}));
}

}  // namespace either_tests
}  // namespace nvk
