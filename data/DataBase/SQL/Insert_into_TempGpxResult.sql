/* Refills temp_Gpx_Result from temp_Gpx: one row per track point, in time order, with the columns of
   the chart's query temp_GpxQ (elevation step, time step, elapsed time since the first point of Gpx,
   slope distance and the running sums of distance and slope distance). Seconds since the epoch come
   from unixepoch(), which gives the same whole numbers as strftime('%s', ...) at a lower cost. */
Delete From temp_Gpx_Result;

with TopRec as (
  select Jst
  from Gpx
  Order by Jst
  limit 1
)
Insert Into temp_Gpx_Result (JST, Lat, Lon, Ele, Distance, EleD, Interval, ElapsedTime2,
                             SlopeDistance, CumulDistance, CumulSlopeDistance)
Select JST,
       Lat,
       Lon,
       Ele,
       Distance,
       EleD,
       Interval,
       Time(unixepoch(JST) - (select unixepoch(JST) from TopRec), 'unixepoch'),
       sqrt(EleD * EleD + Distance * Distance),
       Sum(Distance) Over(Order by JST),
       Sum(sqrt(EleD * EleD + Distance * Distance)) Over(Order by JST)
From (
  Select JST,
       Lat,
       Lon,
       Ele,
       Distance,
       case
         When RowID = 1 then 0
         When RowID > 1 then Round(Ele - Lag(Ele) Over(Order by JST), 3)
       end as EleD,
       case
         When RowID = 1 then 0
         When RowID > 1 then unixepoch(JST) - unixepoch(Lag(JST) Over(Order by JST))
       end  as Interval
  From temp_Gpx
  Order by JST
 )
Order by JST;
