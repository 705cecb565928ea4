#pragma once
// Everything of the concurrency runtime in one include. Prefer the single
// headers in widely included headers.

#include "nvk/Async.h"
#include "nvk/AsyncStream.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/Cancellation.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/Clocks.h"
#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/Duration.h"
#include "nvk/Executor.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/MainExecutor.h"
#include "nvk/Result.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"
#include "nvk/TaskGroup.h"
#include "nvk/TaskPriority.h"
