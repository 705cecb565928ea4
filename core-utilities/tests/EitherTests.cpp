#include "nvk/EitherJSON.h"
#include "nvk/EmptyValue.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace nvk {
namespace either_tests {

using IntOrText = Either<long, std::string>;

TEST(EitherTests, DecodesLeftFirstThenRightAndReportsBothErrors) {
    const auto number = nlohmann::json::parse("5").get<IntOrText>();
    ASSERT_TRUE(number.isLeft());
    EXPECT_EQ(*number.leftValue(), 5);

    const auto text = nlohmann::json::parse(R"("5")").get<IntOrText>();
    ASSERT_TRUE(text.isRight());
    EXPECT_EQ(*text.rightValue(), "5");

    const auto both = nlohmann::json::parse(R"("x")").get<Either<std::string, std::string>>();
    EXPECT_TRUE(both.isLeft());

    try {
        (void)nlohmann::json::parse(R"({"a":1})").get<IntOrText>();
        FAIL() << "expected EitherCodableError";
    } catch (const Error& error) {
        const auto* payload = error.as<EitherCodableError>();
        ASSERT_NE(payload, nullptr);
        ASSERT_TRUE(payload->leftError && payload->rightError);
        EXPECT_NE(payload->leftError->description(), "");
        EXPECT_EQ(error.domain(), "CoreUtilities.EitherCodableError");
    }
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

}  // namespace
}  // namespace nvk
