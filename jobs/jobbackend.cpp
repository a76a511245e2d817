/*
 * Defines the defaulted destructors of JobHandle and JobBackend out of line.
 */
#include "jobs/jobbackend.h"

JobHandle::~JobHandle() = default;
JobBackend::~JobBackend() = default;
