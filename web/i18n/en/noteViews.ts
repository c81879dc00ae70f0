export default {
  table: {
    sortBy: 'Sort by {column}',
    any: 'Any',
    contains: 'Contains…',
    filterOf: 'Filter {column}',
    rows: 'Rows {from}–{to} of {total}',
    previous: 'Previous',
    page: 'Page {page} of {pages}',
    next: 'Next',
    noMatch: 'No row matches the filters.',
  },
  board: {
    none: 'No {field}',
    leftOut: '1 empty column left out | {n} empty columns left out',
  },
}
