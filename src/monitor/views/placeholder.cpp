// The monitor page's views.
