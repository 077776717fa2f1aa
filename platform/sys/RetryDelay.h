#pragma once
// Waits before a retry, shortened for tests: LANTANA_RETRY_SECONDS, when
// set to a number, replaces every retry delay by that many seconds.

int RetryDelaySeconds(int DefaultSeconds);
