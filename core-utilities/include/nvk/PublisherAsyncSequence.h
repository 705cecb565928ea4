#pragma once
// The original's Publisher.eraseToAnyAsyncSequence() for publishers that
// cannot fail: an AnyAsyncSequence over the publisher's values view
// (PublisherValues.h). Each iterator is a new subscription that buffers
// from the moment the iterator is made.

#include "nvk/AnyAsyncSequence.h"
#include "nvk/Never.h"
#include "nvk/Publisher.h"
#include "nvk/PublisherValues.h"

#include <type_traits>
#include <utility>

namespace nvk {

template <Publisher P>
    requires std::is_same_v<typename P::Failure, Never>
AnyAsyncSequence<typename P::Output, Never> eraseToAnyAsyncSequence(P publisher) {
    return AnyAsyncSequence<typename P::Output, Never>(values(std::move(publisher)));
}

}  // namespace nvk
