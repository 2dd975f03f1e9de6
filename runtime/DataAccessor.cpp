/*
 * Gives the abstract byte-source base its out-of-line virtual destructor.
 */
#include "runtime/DataAccessor.h"

DataAccessor::~DataAccessor() = default;
