// String and number helpers.
