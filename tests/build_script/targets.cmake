add_test(NAME BuildScript.JobCounts
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/job_count_test.sh ${CMAKE_SOURCE_DIR}/build.sh)
