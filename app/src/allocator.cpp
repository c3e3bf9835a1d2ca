/*
 * Sets glibc malloc's mmap and trim thresholds from the two byte constants.
 */
#include "app/allocator.hpp"

#include <malloc.h>

namespace ombrelin::app {

void configure_allocator() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(mmap_threshold_bytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(trim_threshold_bytes));
}

}  // namespace ombrelin::app
